#include "voice/BlepVCO.h"

#include "voice/BlepTable.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

static_assert((BlepVCO::kRingSize & (BlepVCO::kRingSize - 1)) == 0, "the ring is indexed with a mask");
static_assert(kBlepTaps == 2 * BlepVCO::kDelay, "the delay puts each correction's centre on its discontinuity");

// Inlined into the sample loop, so that the head and the count stay in
// registers there.
[[gnu::always_inline]] inline void BlepVCO::addCorrection(Correction* ring, int& head, int& inFlight, float step,
                                                          float t) {
    // The callers keep t in [0, 1); the clamp (which also catches a NaN) only
    // makes sure that rows r and r + 1 lie inside the table whatever the input.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    constexpr int mask = kRingSize - 1;
    // At most two corrections start per sample and each lasts 28 samples, so
    // more than 32 can be due only when the master wraps nearly every sample.
    // Then the oldest correction is dropped (its remaining taps are lost) to
    // make room: the ring never grows past its 32 slots.
    if (inFlight == kRingSize) {
        head = (head + 1) & mask;
        --inFlight;
    }
    const float x = (1.0f - t) * static_cast<float>(kBlepPhases);
    const int r = static_cast<int>(x);  // 0 .. 128
    Correction& c = ring[(head + inFlight) & mask];
    c.tap = 0;
    c.rowA = blepDiffTable[r];
    c.rowB = blepDiffTable[r + 1];
    c.fraction = x - static_cast<float>(r);
    c.amplitude = step;
    ++inFlight;
}

void BlepVCO::processPWMSyncTesting(float* out, const float* masterIncrement, const float* audibleIncrement,
                                    const float* pulseWidth, float sawGain, float squareGain, float subGain,
                                    int count) {
    constexpr int mask = kRingSize - 1;
    const float a = sawGain;
    const float q = squareGain;
    const float u = subGain;

    // The state lives in locals for the loop (out could alias the members as
    // far as the compiler knows) and goes back at the end.
    int index = delayIndex;
    float audible = phase;
    float master = masterPhase;
    int head = correctionHead;
    int inFlight = correctionCount;
    int edges = edgeState;
    int sub = subState;
    float square = squareLevel;
    float subOut = subLevel;
    float saw = sawLevel;

    for (int i = 0; i < count; ++i) {
        // Written so that a NaN increment or width falls back to the limit.
        const float s = audibleIncrement[i] < kMaxAudibleIncrement ? audibleIncrement[i] : kMaxAudibleIncrement;
        const float m = masterIncrement[i];

        // The delayed naive sample plus every correction in flight, oldest first.
        float y = delayLine[index];
        for (int j = 0; j < inFlight; ++j) {
            Correction& c = corrections[(head + j) & mask];
            const float ra = c.rowA[c.tap];
            const float rb = c.rowB[c.tap];
            y += c.amplitude * (ra + (rb - ra) * c.fraction);
            ++c.tap;
        }
        // All corrections advance together and were started in order, so the
        // ones that are done are at the head.
        while (inFlight > 0 && corrections[head].tap >= kBlepTaps) {
            head = (head + 1) & mask;
            --inFlight;
        }

        // The pulse is never shorter than one sample's advance.
        float p = pulseWidth[i] < kMaxPulseWidth ? pulseWidth[i] : kMaxPulseWidth;
        if (p < s) p = s;

        out[i] = y;

        // The naive value of the current state, 14 samples ahead of the output.
        delayLine[index] = ((square + 0.5f) - p) + ((saw - (2.0f * audible) * saw) + subOut);
        if (++index == kDelay) index = 0;

        // The next audible edge: the pulse edge, or the wrap once it has passed.
        const float target = (edges & 1) ? 1.0f : p;
        const float tEdge = (target - audible) / s;
        const float edgeTime = tEdge > 0.0f ? tEdge : 0.0f;
        const float wrapTime = (1.0f - master) / m;  // samples to the master wrap
        float newPhase = audible + s;
        bool audibleWrapped = false;

        if (tEdge < 1.0f) {
            edges = (edges + 1) & 3;
            // An edge at or after the master wrap is covered by the reset's step.
            if (wrapTime > edgeTime) {
                float step;
                if (edges & 1) {
                    square = -q;
                    step = -2.0f * q;
                } else {
                    square = q;
                    saw = a;
                    step = 2.0f * q + 2.0f * a;
                    newPhase -= 1.0f;
                    audibleWrapped = true;
                }
                addCorrection(corrections, head, inFlight, step, edgeTime);
            }
        }

        master += m;

        if (wrapTime < 1.0f) {
            // Hard sync: the audible phase restarts at the master wrap.
            const float resetFrom = audibleWrapped ? (wrapTime - edgeTime) * s : audible + wrapTime * s;
            const float oldSub = subOut;
            subOut = (sub & 2) ? u : -u;
            sub ^= 2;
            // The pulse edge is pending again. subState keeps bit 0 set from its
            // initial value of 1, so that bit is cleared here.
            edges = sub & ~1;
            saw = a;
            const float step = 2.0f * resetFrom * a + (subOut - oldSub) + (q - square);
            square = q;
            addCorrection(corrections, head, inFlight, step, wrapTime);
            newPhase -= resetFrom;
            master -= 1.0f;
            // Above the sampling rate the master wraps more than once per sample;
            // the extra wraps are not heard, and the phase stays at most 1.
            if (!(master <= 1.0f)) {
                master -= std::floor(master);
                if (!(master >= 0.0f && master < 1.0f)) master = 0.0f;
            }
        }

        audible = newPhase;
    }

    delayIndex = index;
    phase = audible;
    masterPhase = master;
    correctionHead = head;
    correctionCount = inFlight;
    edgeState = edges;
    subState = sub;
    squareLevel = square;
    subLevel = subOut;
    sawLevel = saw;
}

} // namespace Steinberg::Vst::AmbrelSynth
