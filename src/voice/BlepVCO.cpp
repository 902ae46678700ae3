#include "voice/BlepVCO.h"

#include "voice/BlepTable.h"

#include "engine/Simd.h"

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

BlepVCO::Run BlepVCO::loadRun() const {
    return {phase, masterPhase, correctionHead, correctionCount, edgeState, subState, squareLevel, subLevel, sawLevel};
}

void BlepVCO::storeRun(const Run& z) {
    phase = z.audible;
    masterPhase = z.master;
    correctionHead = z.head;
    correctionCount = z.inFlight;
    edgeState = z.edges;
    subState = z.sub;
    squareLevel = z.square;
    subLevel = z.subOut;
    sawLevel = z.saw;
}

[[gnu::always_inline]] inline float BlepVCO::addCorrections(Run& z, Correction* ring, float y) {
    constexpr int mask = kRingSize - 1;
    for (int j = 0; j < z.inFlight; ++j) {
        Correction& c = ring[(z.head + j) & mask];
        const float ra = c.rowA[c.tap];
        const float rb = c.rowB[c.tap];
        y += c.amplitude * (ra + (rb - ra) * c.fraction);
        ++c.tap;
    }
    // All corrections advance together and were started in order, so the
    // ones that are done are at the head.
    while (z.inFlight > 0 && ring[z.head].tap >= kBlepTaps) {
        z.head = (z.head + 1) & mask;
        --z.inFlight;
    }
    return y;
}

[[gnu::always_inline]] inline void BlepVCO::advance(Run& z, Correction* ring, float s, float m, float p, float a,
                                                    float q, float u) {
    // The next audible edge: the pulse edge, or the wrap once it has passed.
    const float target = (z.edges & 1) ? 1.0f : p;
    const float tEdge = (target - z.audible) / s;
    const float edgeTime = tEdge > 0.0f ? tEdge : 0.0f;
    const float wrapTime = (1.0f - z.master) / m;  // samples to the master wrap
    float newPhase = z.audible + s;
    bool audibleWrapped = false;

    if (tEdge < 1.0f) {
        z.edges = (z.edges + 1) & 3;
        // An edge at or after the master wrap is covered by the reset's step.
        if (wrapTime > edgeTime) {
            float step;
            if (z.edges & 1) {
                z.square = -q;
                step = -2.0f * q;
            } else {
                z.square = q;
                z.saw = a;
                step = 2.0f * q + 2.0f * a;
                newPhase -= 1.0f;
                audibleWrapped = true;
            }
            addCorrection(ring, z.head, z.inFlight, step, edgeTime);
        }
    }

    z.master += m;

    if (wrapTime < 1.0f) {
        // Hard sync: the audible phase restarts at the master wrap.
        const float resetFrom = audibleWrapped ? (wrapTime - edgeTime) * s : z.audible + wrapTime * s;
        const float oldSub = z.subOut;
        z.subOut = (z.sub & 2) ? u : -u;
        z.sub ^= 2;
        // The pulse edge is pending again. subState keeps bit 0 set from its
        // initial value of 1, so that bit is cleared here.
        z.edges = z.sub & ~1;
        z.saw = a;
        const float step = 2.0f * resetFrom * a + (z.subOut - oldSub) + (q - z.square);
        z.square = q;
        addCorrection(ring, z.head, z.inFlight, step, wrapTime);
        newPhase -= resetFrom;
        z.master -= 1.0f;
        // Above the sampling rate the master wraps more than once per sample;
        // the extra wraps are not heard, and the phase stays at most 1.
        if (!(z.master <= 1.0f)) {
            z.master -= std::floor(z.master);
            if (!(z.master >= 0.0f && z.master < 1.0f)) z.master = 0.0f;
        }
    }

    z.audible = newPhase;
}

void BlepVCO::processPWMSyncTesting(float* out, const float* masterIncrement, const float* audibleIncrement,
                                    const float* pulseWidth, float sawGain, float squareGain, float subGain,
                                    int count) {
    // The state lives in locals for the loop (out could alias the members as
    // far as the compiler knows) and goes back at the end.
    Run z = loadRun();
    int index = delayIndex;
    for (int i = 0; i < count; ++i) {
        // Written so that a NaN increment or width falls back to the limit.
        const float s = audibleIncrement[i] < kMaxAudibleIncrement ? audibleIncrement[i] : kMaxAudibleIncrement;
        const float m = masterIncrement[i];

        // The delayed naive sample plus every correction in flight, oldest first.
        const float y = addCorrections(z, corrections, delayLine[index]);

        // The pulse is never shorter than one sample's advance.
        float p = pulseWidth[i] < kMaxPulseWidth ? pulseWidth[i] : kMaxPulseWidth;
        if (p < s) p = s;

        out[i] = y;

        // The naive value of the current state, 14 samples ahead of the output.
        delayLine[index] = ((z.square + 0.5f) - p) + ((z.saw - (2.0f * z.audible) * z.saw) + z.subOut);
        if (++index == kDelay) index = 0;

        advance(z, corrections, s, m, p, sawGain, squareGain, subGain);
    }
    delayIndex = index;
    storeRun(z);
}

void BlepVCO::processLanes(BlepVCO* const osc[4], float* out, simd::Row masterIncrement,
                           simd::Row audibleIncrement, simd::Row pulseWidth, const float sawGain[4],
                           const float squareGain[4], const float subGain[4], int count) {
    using namespace simd;
    constexpr int kLanes = 4;
    Run z[kLanes];
    for (int k = 0; k < kLanes; ++k) z[k] = osc[k]->loadRun();
    const auto lanesOf = [&](float Run::*member) {
        return _mm_setr_ps(z[0].*member, z[1].*member, z[2].*member, z[3].*member);
    };
    const auto passedMask = [&] {
        return _mm_castsi128_ps(_mm_setr_epi32(-(z[0].edges & 1), -(z[1].edges & 1), -(z[2].edges & 1),
                                               -(z[3].edges & 1)));
    };
    const auto inFlight = [&] { return z[0].inFlight + z[1].inFlight + z[2].inFlight + z[3].inFlight; };


    // The delay lines, turned so that every lane reads its slot 0 first; they
    // go back turned the same way, so only the positions change, not the order.
    f4 delay[kDelay];
    for (int j = 0; j < kDelay; ++j) {
        alignas(16) float v[kLanes];
        for (int k = 0; k < kLanes; ++k) v[k] = osc[k]->delayLine[(osc[k]->delayIndex + j) % kDelay];
        delay[j] = load(v);
    }

    f4 audible = lanesOf(&Run::audible), master = lanesOf(&Run::master);
    f4 square = lanesOf(&Run::square), subOut = lanesOf(&Run::subOut), saw = lanesOf(&Run::saw);
    f4 passed = passedMask();  // lanes whose pulse edge of this cycle has passed
    int corrections = inFlight();
    const f4 maxS = set1(kMaxAudibleIncrement), maxP = set1(kMaxPulseWidth);
    const f4 one = set1(1.0f), half = set1(0.5f), two = set1(2.0f);
    int index = 0;
    for (int i = 0; i < count; ++i) {
        const int at = 4 * i;
        // min and max as the scalar comparisons pick: a NaN falls back to the limit.
        const f4 s = min(audibleIncrement.at(i), maxS);
        const f4 m = masterIncrement.at(i);
        const f4 p = max(s, min(pulseWidth.at(i), maxP));
        // The delayed naive samples, then each lane's corrections added to
        // its own: the lanes go to memory one float at a time and are not
        // read back as a vector, which would wait for those stores.
        store(out + at, delay[index]);
        if (corrections > 0) {
            for (int k = 0; k < kLanes; ++k)
                if (z[k].inFlight > 0) out[at + k] = addCorrections(z[k], osc[k]->corrections, out[at + k]);
            corrections = inFlight();
        }
        delay[index] = add(sub(add(square, half), p), add(sub(saw, mul(mul(two, audible), saw)), subOut));
        if (++index == kDelay) index = 0;

        // Only a lane with an edge or a wrap in this sample needs more than
        // the two phase advances. An edge is due when (target - phase) / s
        // < 1, which for s >= 0 (the increments never fall below) can hold
        // only where target - phase < s, and a wrap likewise only where
        // 1 - master < m: those lanes take the one-oscillator step, which
        // decides with the divisions themselves; the others cannot have an
        // event, so no lane divides in most samples.
        const f4 dueEdge = cmplt(sub(select(passed, one, p), audible), s);
        const f4 dueWrap = cmplt(sub(one, master), m);
        const int events = _mm_movemask_ps(orBits(dueEdge, dueWrap));
        if (events == 0) {
            audible = add(audible, s);
            master = add(master, m);
            continue;
        }
        alignas(16) float va[kLanes], vm[kLanes], vq[kLanes], vu[kLanes], vw[kLanes], vs[kLanes], vmi[kLanes],
            vp[kLanes];
        store(va, audible);
        store(vm, master);
        store(vq, square);
        store(vu, subOut);
        store(vw, saw);
        store(vs, s);
        store(vmi, m);
        store(vp, p);
        for (int k = 0; k < kLanes; ++k) {
            if ((events & (1 << k)) == 0) {
                va[k] += vs[k];
                vm[k] += vmi[k];
                continue;
            }
            Run& r = z[k];
            r.audible = va[k];
            r.master = vm[k];
            r.square = vq[k];
            r.subOut = vu[k];
            r.saw = vw[k];
            advance(r, osc[k]->corrections, vs[k], vmi[k], vp[k], sawGain[k], squareGain[k], subGain[k]);
            va[k] = r.audible;
            vm[k] = r.master;
            vq[k] = r.square;
            vu[k] = r.subOut;
            vw[k] = r.saw;
        }
        audible = load(va);
        master = load(vm);
        square = load(vq);
        subOut = load(vu);
        saw = load(vw);
        passed = passedMask();
        corrections = inFlight();
    }

    alignas(16) float va[kLanes], vm[kLanes], vq[kLanes], vu[kLanes], vw[kLanes];
    store(va, audible);
    store(vm, master);
    store(vq, square);
    store(vu, subOut);
    store(vw, saw);
    for (int k = 0; k < kLanes; ++k) {
        z[k].audible = va[k];
        z[k].master = vm[k];
        z[k].square = vq[k];
        z[k].subOut = vu[k];
        z[k].saw = vw[k];
        osc[k]->storeRun(z[k]);
        for (int j = 0; j < kDelay; ++j) {
            alignas(16) float v[kLanes];
            store(v, delay[j]);
            osc[k]->delayLine[j] = v[k];
        }
        osc[k]->delayIndex = index;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
