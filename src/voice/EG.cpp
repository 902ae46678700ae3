#include "voice/EG.h"

#include "engine/Simd.h"
#include "params/ParamLaws.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Below this the decay's remaining distance and the level snap to 0, so that a
// held or released envelope ends in an exact constant.
constexpr double kSnap = 1e-5;

// Length in samples of a normalised time t: a fourth-power law from the
// shortest time up to about 15 s.
double timeToSamples(double t, double shortest, double rate) { return rate * law::envelopeSeconds(t, shortest); }
} // namespace

void EG::updateNoteValues() {
    attackStep = peak / (timeScale * attackSamples);
    // Decay and release halve their remaining distance every half-life.
    decayCoef = std::exp2(-1.0 / (decaySamples * timeScale));
    releaseCoef = std::exp2(-1.0 / (releaseSamples * timeScale));
}

void EG::update() {
    attackSamples = timeToSamples(attack, law::kAttackShortestSeconds, sampleRate);
    decaySamples = timeToSamples(decay, law::kDecayShortestSeconds, sampleRate);
    releaseSamples = timeToSamples(release, law::kDecayShortestSeconds, sampleRate);
    updateNoteValues();
}

void EG::process(float* buffer, int count, double rate) {
    if (dirty || rate != sampleRate) {
        sampleRate = rate;
        update();
        dirty = false;
    }
    if (eventOffset < 0) {
        processPart(buffer, count);
        return;
    }
    const int before = std::min(eventOffset, count);
    processPart(buffer, before);
    state = nextState;
    if (state == kAttack) {
        peak = nextPeak;
        timeScale = nextTimeScale;
        updateNoteValues();
    }
    eventOffset = -1;
    processPart(buffer + before, count - before);
}

namespace {

// A holding decay (see EG::decayHolds) over buffer[0, count): what the decay
// loop computes with its factor standing still. Returns the last sample's
// level. count > 0.
double holdDecay(float* buffer, int count, double factor, double peak) {
    double out = 0.0;
    for (int i = 0; i < count; ++i) {
        const double s = static_cast<double>(buffer[i]);
        out = ((1.0 - s) * factor + s) * peak;
        buffer[i] = static_cast<float>(out);
    }
    return out;
}

// A holding release (see EG::releaseHolds): the level, unchanged.
void holdRelease(float* buffer, int count, double level) {
    std::fill(buffer, buffer + count, static_cast<float>(level));
}

// The decay or release of one envelope, one sample at a time, exactly as
// EG::processPart runs them over a whole block.
struct SteadyRun {
    explicit SteadyRun(const EG& eg)
        : level(eg.level), factor(eg.decayFactor), decayCoef(eg.decayCoef), releaseCoef(eg.releaseCoef),
          peak(eg.peak) {}

    template <bool kDecay>
    void step(float* buffer, int i) {
        if constexpr (kDecay) {
            const double s = static_cast<double>(buffer[i]);
            factor *= decayCoef;
            level = ((1.0 - s) * factor + s) * peak;
        } else {
            level *= releaseCoef;
        }
        buffer[i] = static_cast<float>(level);
    }

    // The snaps processPart makes at the end of its block.
    template <bool kDecay>
    void finish(EG& eg) const {
        if constexpr (kDecay) {
            eg.level = level < kSnap ? 0.0 : level;
            eg.decayFactor = factor < kSnap ? 0.0 : factor;
        } else {
            eg.level = level < kSnap ? 0.0 : level;
        }
    }

    double level, factor;
    const double decayCoef, releaseCoef, peak;
};

// Two or three envelopes, each in its decay (bit set in Decays) or its
// release, over one block in one loop.
template <int N, int Decays>
void runSteady(EG* const eg[], float* const buffer[], int count) {
    static_assert(N == 2 || N == 3);
    constexpr bool d0 = (Decays & 1) != 0, d1 = (Decays & 2) != 0, d2 = (Decays & 4) != 0;
    SteadyRun a(*eg[0]), b(*eg[1]), c(*eg[N - 1]);
    float* const x = buffer[0];
    float* const y = buffer[1];
    float* const z = buffer[N - 1];
    for (int i = 0; i < count; ++i) {
        a.step<d0>(x, i);
        b.step<d1>(y, i);
        if constexpr (N == 3) c.step<d2>(z, i);
    }
    a.finish<d0>(*eg[0]);
    b.finish<d1>(*eg[1]);
    if constexpr (N == 3) c.finish<d2>(*eg[2]);
}

} // namespace

void EG::processThree(EG* const envelopes[3], float* const buffers[3], int count, double rate) {
    bool steady = count > 0;
    for (int e = 0; e < 3; ++e) {
        EG& eg = *envelopes[e];
        if (eg.dirty || rate != eg.sampleRate) {
            eg.sampleRate = rate;
            eg.update();
            eg.dirty = false;
        }
        steady = steady && eg.eventOffset < 0 && (eg.state == kDecay || eg.state == kRelease);
    }
    if (!steady) {
        for (int e = 0; e < 3; ++e) envelopes[e]->process(buffers[e], count, rate);
        return;
    }
    // An envelope that holds has no recursion left to overlap with the
    // others': it runs on its own, the rest together.
    EG* running[3];
    float* runningBuffers[3];
    int n = 0;
    int decays = 0;
    for (int e = 0; e < 3; ++e) {
        EG& eg = *envelopes[e];
        if (eg.state == kDecay ? eg.decayHolds() : eg.releaseHolds()) {
            eg.processPart(buffers[e], count);
            continue;
        }
        if (eg.state == kDecay) decays |= 1 << n;
        running[n] = &eg;
        runningBuffers[n] = buffers[e];
        ++n;
    }
    if (n == 3) {
        switch (decays) {
        case 0: runSteady<3, 0>(running, runningBuffers, count); break;
        case 1: runSteady<3, 1>(running, runningBuffers, count); break;
        case 2: runSteady<3, 2>(running, runningBuffers, count); break;
        case 3: runSteady<3, 3>(running, runningBuffers, count); break;
        case 4: runSteady<3, 4>(running, runningBuffers, count); break;
        case 5: runSteady<3, 5>(running, runningBuffers, count); break;
        case 6: runSteady<3, 6>(running, runningBuffers, count); break;
        default: runSteady<3, 7>(running, runningBuffers, count); break;
        }
    } else if (n == 2) {
        switch (decays) {
        case 0: runSteady<2, 0>(running, runningBuffers, count); break;
        case 1: runSteady<2, 1>(running, runningBuffers, count); break;
        case 2: runSteady<2, 2>(running, runningBuffers, count); break;
        default: runSteady<2, 3>(running, runningBuffers, count); break;
        }
    } else if (n == 1) {
        running[0]->processPart(runningBuffers[0], count);  // inverts on its own
        return;
    }
    for (int e = 0; e < n; ++e) {
        if (running[e]->invert) {
            float* buffer = runningBuffers[e];
            for (int k = 0; k < count; ++k) buffer[k] = 1.0f - buffer[k];
        }
    }
}

namespace {

// The lanes' decays and releases (SteadyRun's steps, four at a time) over
// the samples of the lanes set in `lanes`. Both run as one law: a release is
// the decay ((1 - s) f + s) p with sustain s = 0 and peak p = 1, whose every
// operation then passes f on exactly, so for a releasing lane factor holds
// the level, coef is releaseCoef and its sustain input is masked to +0.
// Whether every sample of a buffer has the first one's bits.
bool holdsStill(const float* p, int count) {
    const __m128i first = _mm_set1_epi32(std::bit_cast<int32_t>(p[0]));
    for (int i = 0; i < count; i += 4) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, first)) != 0xFFFF) return false;
    }
    return true;
}

// kSteady: every lane's sustain level holds still for the block, so it is
// read, converted and taken from 1 once instead of per sample.
template <bool kInvert, bool kSteady>
void runLanes(float* const buffer[4], const bool lanes[4], int count, simd::f4 releasing, const simd::d4& coef,
              const simd::d4& peak, simd::f4 invert, simd::d4& factor, simd::d4& level) {
    using namespace simd;
    const d4 one{_mm_set1_pd(1.0), _mm_set1_pd(1.0)};
    const f4 oneF = set1(1.0f);
    alignas(16) float first[4] = {};
    for (int k = 0; k < 4; ++k)
        if (lanes[k]) first[k] = buffer[k][0];
    const d4 steadyS = toDouble(_mm_andnot_ps(releasing, load(first)));
    const d4 steadyOneMinusS = sub(one, steadyS);
    const auto step = [&](f4 sustain) {
        const d4 s = kSteady ? steadyS : toDouble(_mm_andnot_ps(releasing, sustain));
        const d4 oneMinusS = kSteady ? steadyOneMinusS : sub(one, s);
        factor = mul(factor, coef);
        level = mul(add(mul(oneMinusS, factor), s), peak);
        const f4 y = toFloat(level);
        if constexpr (kInvert) return select(invert, sub(oneF, y), y);
        return y;
    };
    for (int i = 0; i < count; i += 4) {
        f4 x0 = zero(), x1 = zero(), x2 = zero(), x3 = zero();
        if constexpr (!kSteady) {
            x0 = lanes[0] ? load(buffer[0] + i) : zero();
            x1 = lanes[1] ? load(buffer[1] + i) : zero();
            x2 = lanes[2] ? load(buffer[2] + i) : zero();
            x3 = lanes[3] ? load(buffer[3] + i) : zero();
            _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
        }
        x0 = step(x0);
        x1 = step(x1);
        x2 = step(x2);
        x3 = step(x3);
        _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
        if (lanes[0]) store(buffer[0] + i, x0);
        if (lanes[1]) store(buffer[1] + i, x1);
        if (lanes[2]) store(buffer[2] + i, x2);
        if (lanes[3]) store(buffer[3] + i, x3);
    }
}

} // namespace

void EG::processLanes(EG* const envelopes[4], float* const buffers[4], int count, double rate) {
    using namespace simd;
    bool lanes[4] = {};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (envelopes[k] == nullptr) continue;
        EG& eg = *envelopes[k];
        if (eg.dirty || rate != eg.sampleRate) {
            eg.sampleRate = rate;
            eg.update();
            eg.dirty = false;
        }
        if (count > 0 && count % 4 == 0 && eg.eventOffset < 0 && (eg.state == kDecay || eg.state == kRelease)) {
            lanes[k] = true;
            any = true;
        } else {
            eg.process(buffers[k], count, rate);
        }
    }
    if (!any) return;

    alignas(16) double factor[4] = {}, coef[4] = {}, peak[4] = {}, level[4] = {};
    alignas(16) int32_t releaseBits[4] = {}, invertBits[4] = {};
    bool anyInvert = false;
    for (int k = 0; k < 4; ++k) {
        if (!lanes[k]) continue;
        const EG& eg = *envelopes[k];
        const bool decaying = eg.state == kDecay;
        factor[k] = decaying ? eg.decayFactor : eg.level;
        coef[k] = decaying ? eg.decayCoef : eg.releaseCoef;
        peak[k] = decaying ? eg.peak : 1.0;
        releaseBits[k] = decaying ? 0 : -1;
        invertBits[k] = eg.invert ? -1 : 0;
        anyInvert = anyInvert || eg.invert;
    }
    const auto d4At = [](const double* v) { return d4{_mm_load_pd(v), _mm_load_pd(v + 2)}; };
    d4 fv = d4At(factor), lv = d4At(level);
    const f4 releasing = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(releaseBits)));
    const f4 invert = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(invertBits)));
    bool steady = true;
    for (int k = 0; k < 4; ++k) steady = steady && (!lanes[k] || holdsStill(buffers[k], count));
    const d4 c = d4At(coef), p = d4At(peak);
    if (anyInvert) {
        if (steady) runLanes<true, true>(buffers, lanes, count, releasing, c, p, invert, fv, lv);
        else runLanes<true, false>(buffers, lanes, count, releasing, c, p, invert, fv, lv);
    } else {
        if (steady) runLanes<false, true>(buffers, lanes, count, releasing, c, p, invert, fv, lv);
        else runLanes<false, false>(buffers, lanes, count, releasing, c, p, invert, fv, lv);
    }
    _mm_store_pd(level, lv.lo);
    _mm_store_pd(level + 2, lv.hi);
    _mm_store_pd(factor, fv.lo);
    _mm_store_pd(factor + 2, fv.hi);
    // The snaps processPart makes at the end of its block.
    for (int k = 0; k < 4; ++k) {
        if (!lanes[k]) continue;
        EG& eg = *envelopes[k];
        eg.level = level[k] < kSnap ? 0.0 : level[k];
        if (eg.state == kDecay) eg.decayFactor = factor[k] < kSnap ? 0.0 : factor[k];
    }
}

void EG::render(Buffer& out, double rate) {
    sustainSmoother.process(out, static_cast<float>(rate));
    process(out.data(), static_cast<int>(out.frames()), rate);
}

void EG::processPart(float* buffer, int count) {
    int i = 0;
    if (state == kAttack) {
        // min() also brings a level above a lowered peak down in one sample.
        for (; i < count && level != peak; ++i) {
            level = std::min(peak, level + attackStep);
            buffer[i] = static_cast<float>(level);
        }
        if (level >= peak) {
            state = kDecay;
            decayFactor = 1.0;
        }
    }
    if (state == kDecay) {
        if (i < count && decayHolds()) {
            const double out = holdDecay(buffer + i, count - i, decayFactor, peak);
            level = out < kSnap ? 0.0 : out;
        } else if (i < count) {
            double out = level;
            for (; i < count; ++i) {
                const double s = static_cast<double>(buffer[i]);
                decayFactor *= decayCoef;
                out = ((1.0 - s) * decayFactor + s) * peak;
                buffer[i] = static_cast<float>(out);
            }
            level = out < kSnap ? 0.0 : out;
        }
        if (decayFactor < kSnap) decayFactor = 0.0;
    } else if (state == kRelease) {
        if (releaseHolds()) {
            holdRelease(buffer + i, count - i, level);
        } else {
            for (; i < count; ++i) {
                level *= releaseCoef;
                buffer[i] = static_cast<float>(level);
            }
        }
        if (level < kSnap) level = 0.0;
    }
    if (invert) {
        for (int k = 0; k < count; ++k) buffer[k] = 1.0f - buffer[k];
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
