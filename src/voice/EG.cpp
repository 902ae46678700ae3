#include "voice/EG.h"

#include "engine/Simd.h"

#include <algorithm>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Below this the decay's remaining distance and the level snap to 0, so that a
// held or released envelope ends in an exact constant.
constexpr double kSnap = 1e-5;

// Length in samples of a normalised time t: a fourth-power law from the
// shortest time up to about 15 s.
double timeToSamples(double t, double shortest, double rate) {
    const double t2 = t * t;
    return rate * (15.0 * t2 * t2 + shortest);
}
} // namespace

void EG::updateNoteValues() {
    attackStep = peak / (timeScale * attackSamples);
    // Decay and release halve their remaining distance every half-life.
    decayCoef = std::exp2(-1.0 / (decaySamples * timeScale));
    releaseCoef = std::exp2(-1.0 / (releaseSamples * timeScale));
}

void EG::update() {
    attackSamples = timeToSamples(attack, 0.0001, sampleRate);
    decaySamples = timeToSamples(decay, 0.0005, sampleRate);
    releaseSamples = timeToSamples(release, 0.0005, sampleRate);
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

// Per lane, mask ? a : b, for doubles.
inline simd::d4 selectLanes(const simd::d4& mask, const simd::d4& a, const simd::d4& b) {
    return {_mm_or_pd(_mm_and_pd(mask.lo, a.lo), _mm_andnot_pd(mask.lo, b.lo)),
            _mm_or_pd(_mm_and_pd(mask.hi, a.hi), _mm_andnot_pd(mask.hi, b.hi))};
}

// The lanes' decays and releases (SteadyRun's steps, four at a time), over
// samples of the lanes set in `lanes`. kMode 0: every lane decays; 1: every
// lane releases; 2: some of each (isDecay says which).
template <int kMode>
void runLanes(EG* const eg[4], float* const buffer[4], const bool lanes[4], int count, const simd::d4& isDecay,
              simd::f4 invert, simd::d4& level, simd::d4& factor) {
    using namespace simd;
    const auto laneValue = [&](double EG::*member) {
        alignas(16) double v[4] = {};
        for (int k = 0; k < 4; ++k)
            if (lanes[k]) v[k] = eg[k]->*member;
        return d4{_mm_load_pd(v), _mm_load_pd(v + 2)};
    };
    const d4 decayCoef = laneValue(&EG::decayCoef), releaseCoef = laneValue(&EG::releaseCoef);
    const d4 peak = laneValue(&EG::peak);
    const d4 one{_mm_set1_pd(1.0), _mm_set1_pd(1.0)};
    const f4 oneF = set1(1.0f);
    for (int i = 0; i < count; i += 4) {
        f4 x[4];
        for (int k = 0; k < 4; ++k) x[k] = lanes[k] ? load(buffer[k] + i) : zero();
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        for (f4& sample : x) {
            d4 decayed = level, released = level;
            d4 nextFactor = factor;
            if constexpr (kMode != 1) {
                const d4 s = toDouble(sample);
                nextFactor = mul(factor, decayCoef);
                decayed = mul(add(mul(sub(one, s), nextFactor), s), peak);
            }
            if constexpr (kMode != 0) released = mul(level, releaseCoef);
            if constexpr (kMode == 0) {
                factor = nextFactor;
                level = decayed;
            } else if constexpr (kMode == 1) {
                level = released;
            } else {
                factor = selectLanes(isDecay, nextFactor, factor);
                level = selectLanes(isDecay, decayed, released);
            }
            const f4 y = toFloat(level);
            sample = select(invert, sub(oneF, y), y);
        }
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        for (int k = 0; k < 4; ++k)
            if (lanes[k]) store(buffer[k] + i, x[k]);
    }
}

} // namespace

void EG::processLanes(EG* const envelopes[4], float* const buffers[4], int count, double rate) {
    using namespace simd;
    bool lanes[4] = {};
    int decays = 0, releases = 0;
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
            (eg.state == kDecay ? decays : releases) += 1;
        } else {
            eg.process(buffers[k], count, rate);
        }
    }
    if (decays + releases == 0) return;

    alignas(16) double level[4] = {}, factor[4] = {};
    alignas(16) int64_t decayBits[4] = {};
    alignas(16) int32_t invertBits[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (!lanes[k]) continue;
        level[k] = envelopes[k]->level;
        factor[k] = envelopes[k]->decayFactor;
        decayBits[k] = envelopes[k]->state == kDecay ? -1 : 0;
        invertBits[k] = envelopes[k]->invert ? -1 : 0;
    }
    d4 lv{_mm_load_pd(level), _mm_load_pd(level + 2)}, fv{_mm_load_pd(factor), _mm_load_pd(factor + 2)};
    const d4 isDecay{_mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(decayBits))),
                     _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(decayBits + 2)))};
    const f4 invert = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(invertBits)));
    if (releases == 0) {
        runLanes<0>(envelopes, buffers, lanes, count, isDecay, invert, lv, fv);
    } else if (decays == 0) {
        runLanes<1>(envelopes, buffers, lanes, count, isDecay, invert, lv, fv);
    } else {
        runLanes<2>(envelopes, buffers, lanes, count, isDecay, invert, lv, fv);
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
