#pragma once

#include "engine/Buffer.h"
#include "params/ParamSmoother.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

// Attack-decay-sustain-release envelope of one voice, rendered one block at a
// time at the synthesis rate.
//
// The attack rises linearly to a velocity-dependent peak; decay and release
// are exponential and their times are half-lives. The sustain level comes in
// per sample through the buffer (its smoother is rendered into the buffer
// first), so sustain changes are followed sample by sample. A note-on or
// note-off takes effect at an exact sample of the next block; only one such
// change can be pending at a time, a later one replaces the earlier.
//
// There is no "off" state: after a release the envelope stays in release at
// level 0, and a note-on starts the attack from whatever the level is.
//
// Settings are public and written by the voice allocator and the voice; the
// setters below keep `dirty` right and are the preferred way in.
class EG {
public:
    static constexpr int kAttack = 0;
    static constexpr int kDecay = 1;    // decaying towards, then holding at, sustain
    static constexpr int kRelease = 2;

    EG() { sustainSmoother.setTarget(0.5f, 0); }

    // Normalised times 0..1. A value equal to the stored one changes nothing,
    // so that pushing unchanged parameters every block costs no recomputation.
    void setAttack(double value) { setTime(attack, value); }
    void setDecay(double value) { setTime(decay, value); }
    void setRelease(double value) { setTime(release, value); }

    // Reached linearly in the smoother's ramp time (10 ms) from the start of
    // the next block.
    void setSustain(float value) { sustainSmoother.setTarget(value, 0); }

    // Used by the next note-on.
    void setVelocitySens(double value) { velocitySens = value; }

    // Output 1 - level instead of level.
    void setInvert(bool value) { invert = value; }

    // Note-on at sample `offset` of the next block: the attack starts there from
    // the current level, towards 1 + (velocity - 1) x velocitySens, with every
    // time multiplied by timeScale.
    void triggerAttack(int offset, double noteTimeScale, double velocity) {
        nextTimeScale = noteTimeScale;
        nextPeak = 1.0 + (velocity - 1.0) * velocitySens;
        nextState = kAttack;
        eventOffset = offset;
    }

    // Note-off at sample `offset` of the next block.
    void triggerRelease(int offset) {
        nextState = kRelease;
        eventOffset = offset;
    }

    // Renders `count` samples. On entry the buffer holds the smoothed sustain
    // level for every sample, on return the envelope.
    void process(float* buffer, int count, double rate);

    // Renders the sustain smoother into `out`, then the envelope over it.
    void render(Buffer& out, double rate);

    // process(buffers[e], count, rate) for each of the three envelopes of a
    // voice, with the same results. In the common case (no envelope in its
    // attack and no note event in the block) their loops run as one, so that
    // their per-sample recursions overlap.
    static void processThree(EG* const envelopes[3], float* const buffers[3], int count, double rate);

    // process(buffers[k], count, rate) for up to four envelopes (null where
    // a lane has none), with the same results. The envelopes in their decay
    // or release with no note event in the block run together, envelope k
    // in lane k; the others run on their own. count a multiple of 4 and the
    // buffers 16-byte aligned.
    static void processLanes(EG* const envelopes[4], float* const buffers[4], int count, double rate);

    // Recomputes the lengths in samples, the attack step and the two
    // per-sample factors from the times, the rate, the time scale and the peak.
    void update();

    // Runs the state machine over `count` samples with no change from outside.
    void processPart(float* buffer, int count);

    // A decay whose remaining distance has snapped to 0 holds at the sustain
    // level times the peak, and a release that has snapped to 0 stays there:
    // their samples no longer depend on each other, and the release's are a
    // constant. (The factors only keep a 0 at 0 while they are finite.)
    bool decayHolds() const { return decayFactor == 0.0 && std::isfinite(decayCoef); }
    bool releaseHolds() const { return level == 0.0 && std::isfinite(releaseCoef); }

    double sampleRate = 0.0;
    double level = 0.0;          // output before inversion
    double decayFactor = 0.0;    // remaining fraction of the way from peak down to sustain
    double timeScale = 1.0;      // multiplies all three times for the current note
    double nextTimeScale = 1.0;
    double attackStep = 0.0;     // level increase per sample
    double decayCoef = 0.0;
    double releaseCoef = 0.0;
    bool dirty = true;           // times changed: derived values are stale
    double attack = 0.25;
    double decay = 0.5;
    double release = 0.5;
    double attackSamples = 0.0;
    double decaySamples = 0.0;
    double releaseSamples = 0.0;
    double peak = 1.0;           // target of the attack: the note's velocity factor
    double nextPeak = 1.0;
    double velocitySens = 1.0;
    int state = kRelease;
    int nextState = kRelease;
    bool invert = false;
    int eventOffset = -1;        // sample of the pending state change, -1 for none
    ParamSmootherLinear sustainSmoother{0.0f, 0.01f};

private:
    void setTime(double& time, double value) {
        if (value != time) {
            time = value;
            dirty = true;
        }
    }
    // Attack step and the two factors for the current peak and time scale.
    void updateNoteValues();
};

} // namespace Steinberg::Vst::AmbrelSynth
