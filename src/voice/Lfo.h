#pragma once

#include "engine/Buffer.h"
#include "engine/Context.h"
#include "voice/RandomSource.h"

namespace Steinberg::Vst::AmbrelSynth {

// Low-frequency oscillator of one voice: one block of a unipolar control
// signal (0 to 1) at the synthesis rate.
//
// Free-running it covers 0.125 Hz to 24 Hz. With tempoSync it runs at one of
// eleven note lengths and takes its phase from the host's musical position at
// the start of every block; when the note length changes while synced, it
// glides for 0.1 s at a constant speed (never backwards) onto the phase the
// host position asks for, then follows the position again. The phase carries
// over from block to block and is not reset by notes.
//
// "Sample & Hold" draws from the engine's RandomSource, never from a
// process-wide generator: two plug-in instances on two audio threads share no
// state. Without a source it keeps its held value.
class Lfo {
public:
    enum Waveform { kTri = 0, kSawUp, kSawDown, kSquare, kSampleHold, kSine };

    Lfo() = default;
    explicit Lfo(RandomSource& source) : random(&source) {}

    void setRandomSource(RandomSource& source) { random = &source; }

    // Writes the block's frames into out, using the context's sampleRate,
    // ppqPosition and ppqPerSample.
    void process(Buffer& out, Context context);

    // a.process(outA, context), then b.process(outB, context), with the same
    // results; while neither is catching up with the host, their phases
    // advance in one loop, so that the two recursions overlap.
    static void processPair(Lfo& a, Buffer& outA, Lfo& b, Buffer& outB, Context context);

    // process(outs[i], context) for count LFOs of n frames each, in order,
    // with the same results. While none is catching up with the host, the
    // phases of four at a time advance in the lanes of one vector; the
    // shapes then follow one by one in order (sample and hold draws from the
    // shared source in that order).
    static void processLanes(Lfo* const lfos[], float* const outs[], int count, int64_t n, Context context);

    float rate = 0.0f;                  // 0..1, slow to fast
    double syncCyclesPerQuarter = 0.0;  // of the synced note length; 0 while free-running
    float increment = 0.0f;             // phase advance per sample
    float syncIncrement = 0.0f;         // increment once a catch-up has ended
    float phase = 0.0f;                 // 0 <= phase < 1
    float syncTargetPhase = 0.0f;       // where a catch-up lands (may exceed 1)
    int catchUpSamples = 0;             // samples left in the current catch-up
    int waveform = kTri;
    float lastPhase = 0.0f;             // previous sample's phase, for sample and hold
    float heldValue = 0.0f;
    bool tempoSync = false;

private:
    void updateRate(const Context& context);
    // Everything of process after updateRate.
    void render(float* out, int64_t n);
    void advance(float* out, int64_t n);
    void shape(float* out, int64_t n);

    RandomSource* random = nullptr;
};

} // namespace Steinberg::Vst::AmbrelSynth
