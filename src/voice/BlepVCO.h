#pragma once

// One oscillator's sample loop: a sawtooth, a pulse and a square
// sub-oscillator summed in one pass, with hard sync, each discontinuity
// corrected with the tabulated band-limited step.
//
// Two phases run. The master phase moves at the oscillator's pitch and is not
// heard; every time it wraps, the audible phase (at the sync pitch) restarts
// from where it would be since the wrap, and the sub-oscillator flips. The saw
// and the pulse follow the audible phase. Nothing here allocates.

#include "engine/Simd.h"

namespace Steinberg::Vst::AmbrelSynth {

class BlepVCO {
public:
    static constexpr int kDelay = 14;         // samples the output lags the naive waveform
    static constexpr int kRingSize = 32;      // corrections in flight at most
    static constexpr float kMaxAudibleIncrement = 0.125f;  // a quarter of Nyquist
    static constexpr float kMaxPulseWidth = 0.99f;

    // One band-limited step being added into the output, a tap at a time.
    struct Correction {
        int tap = 0;                    // next tap to add, 0..27
        const float* rowA = nullptr;    // the two table rows either side of the
        const float* rowB = nullptr;    // discontinuity's sub-sample position
        float fraction = 0.0f;          // weight of rowB
        float amplitude = 0.0f;         // size of the step
    };

    // Renders count samples. Increments are in cycles per sample, pulse widths a
    // fraction of the cycle; the gains are those of the saw, the pulse and the
    // sub-oscillator. out may be the masterIncrement array, and the
    // audibleIncrement array too (each increment is read before that sample's
    // output is written).
    void processPWMSyncTesting(float* out, const float* masterIncrement, const float* audibleIncrement,
                               const float* pulseWidth, float sawGain, float squareGain, float subGain, int count);

    float delayLine[kDelay] = {};   // naive waveform of the last 14 samples
    int delayIndex = 0;             // slot read, then overwritten, by the current sample
    float phase = 0.0f;             // audible phase
    float masterPhase = 0.0f;
    Correction corrections[kRingSize] = {};
    int correctionHead = 0;         // slot of the oldest correction in flight
    int correctionCount = 0;
    int edgeState = 0;              // bit 0: the pulse edge of this cycle has passed
    int subState = 1;               // bit 1: the sub-oscillator's flip-flop
    float squareLevel = 0.0f;       // +q or -q
    float subLevel = 0.0f;          // +u or -u
    float sawLevel = 0.0f;          // saw gain latched at the last wrap or reset

    // Up to four oscillators over count samples, oscillator k in lane k:
    // out holds sample i of lane k at [4 i + k], and so do the rows of
    // increments and pulse widths (or one vector, for a row that holds for
    // the block); the gains are one value per lane. Every lane computes exactly what processPWMSyncTesting
    // computes for its oscillator: the phases, the naive waveform and the
    // search for edges and wraps run for all lanes at once, and an edge or a
    // wrap (rare: a few per cycle) and the corrections in flight are taken
    // lane by lane with the one-oscillator code.
    static void processLanes(BlepVCO* const oscillators[4], float* out, simd::Row masterIncrement,
                             simd::Row audibleIncrement, simd::Row pulseWidth, const float sawGain[4],
                             const float squareGain[4], const float subGain[4], int count);

private:
    // The loop's state, held in locals (registers) while a block runs.
    struct Run {
        float audible, master;
        int head, inFlight, edges, sub;
        float square, subOut, saw;
    };
    Run loadRun() const;
    void storeRun(const Run& z);
    // Everything of a sample after its naive value: the next edge, the
    // master wrap with the hard sync, the corrections they start and the new
    // phases. s is the limited audible increment, m the master one, p the
    // limited pulse width; a, q, u the three gains.
    static void advance(Run& z, Correction* ring, float s, float m, float p, float a, float q, float u);
    // The delayed naive sample y plus every correction in flight, oldest
    // first; the corrections advance a tap.
    static float addCorrections(Run& z, Correction* ring, float y);
    // Starts a correction of a step of the given size, t samples after the
    // current one (0 <= t < 1), in the ring with that head and count.
    static void addCorrection(Correction* ring, int& head, int& inFlight, float step, float t);
};

} // namespace Steinberg::Vst::AmbrelSynth
