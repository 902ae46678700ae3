#include "voice/VCF_SVF2.h"

#include "voice/SmallFilters.h"
#include "voice/VCF.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// About sign(v) (e^|v| - 1): grows faster than v, so that a loud band-pass
// adds damping.
inline float expand(float v) {
    const float m = std::fabs(v);
    return v * (1.0f + m * (0.5f + m * (0.166667f + m * 0.0416667f)));
}

// The state of one stage, in its scaled units: band-pass, low-pass, high-pass.
struct SvfIIState {
    float e, L, h;
};

// What one stage's step needs of its damping R: 2R and R - 1 (the latter in
// double precision, as the damping terms are formed).
struct SvfIIStage {
    float twoR;
    double rMinusOne;
};

// One predictor-corrector step for the scaled input o; divisor is the
// predictor's (2R + g) g + 1, which depends on the gain alone. band receives
// the band-pass output before unscaling, expand(y2).
template <bool kFlush>
[[gnu::always_inline]] inline SvfIIState svfIIStep(const SvfIIState& z, float o, float g, float divisor,
                                                   const SvfIIStage& c, float& band) {
    const float e = z.e, L = z.L, h = z.h;
    // Predictor: the linear trapezoidal solution.
    const float y1 = ((o - e * g + h - L) * g + e) / divisor;
    const float damp1 =
        static_cast<float>(static_cast<double>(y1) * c.rMinusOne + static_cast<double>(expand(y1)));
    const float h1 = o - 2.0f * damp1 - ((e + y1) * g + L);
    // Corrector: integrate with the high-pass the nonlinear damping gives.
    float y2 = (h1 + h) * g + e;
    if constexpr (kFlush) y2 = flushTiny(y2);
    float L2 = (e + y2) * g + L;
    if constexpr (kFlush) L2 = flushTiny(L2);
    band = expand(y2);
    float h2 = static_cast<float>(static_cast<double>(o) -
                                  2.0 * (static_cast<double>(y2) * c.rMinusOne + static_cast<double>(band)) -
                                  static_cast<double>(L2));
    if constexpr (kFlush) h2 = flushTiny(h2);
    return {y2, L2, h2};
}

// Two independent steps, a and b, their operations interleaved statement by
// statement: the processor takes in its instructions in this order, and with
// the two chains' next operations side by side in its queues both chains keep
// moving. Each step computes exactly what svfIIStep does.
template <bool kFlush>
[[gnu::always_inline]] inline void svfIIStepPair(SvfIIState& za, float oa, float ga, float divisorA,
                                                 const SvfIIStage& ca, float& bandA, SvfIIState& zb, float ob,
                                                 float gb, float divisorB, const SvfIIStage& cb, float& bandB) {
    const float ea = za.e, La = za.L, ha = za.h;
    const float eb = zb.e, Lb = zb.L, hb = zb.h;
    const float y1a = ((oa - ea * ga + ha - La) * ga + ea) / divisorA;
    const float y1b = ((ob - eb * gb + hb - Lb) * gb + eb) / divisorB;
    const float damp1a =
        static_cast<float>(static_cast<double>(y1a) * ca.rMinusOne + static_cast<double>(expand(y1a)));
    const float damp1b =
        static_cast<float>(static_cast<double>(y1b) * cb.rMinusOne + static_cast<double>(expand(y1b)));
    const float h1a = oa - 2.0f * damp1a - ((ea + y1a) * ga + La);
    const float h1b = ob - 2.0f * damp1b - ((eb + y1b) * gb + Lb);
    float y2a = (h1a + ha) * ga + ea;
    float y2b = (h1b + hb) * gb + eb;
    if constexpr (kFlush) {
        y2a = flushTiny(y2a);
        y2b = flushTiny(y2b);
    }
    float L2a = (ea + y2a) * ga + La;
    float L2b = (eb + y2b) * gb + Lb;
    if constexpr (kFlush) {
        L2a = flushTiny(L2a);
        L2b = flushTiny(L2b);
    }
    bandA = expand(y2a);
    bandB = expand(y2b);
    float h2a = static_cast<float>(static_cast<double>(oa) -
                                   2.0 * (static_cast<double>(y2a) * ca.rMinusOne + static_cast<double>(bandA)) -
                                   static_cast<double>(L2a));
    float h2b = static_cast<float>(static_cast<double>(ob) -
                                   2.0 * (static_cast<double>(y2b) * cb.rMinusOne + static_cast<double>(bandB)) -
                                   static_cast<double>(L2b));
    if constexpr (kFlush) {
        h2a = flushTiny(h2a);
        h2b = flushTiny(h2b);
    }
    za = {y2a, L2a, h2a};
    zb = {y2b, L2b, h2b};
}

// The smallest magnitude among m and the state's values (see minMagnitude).
inline float smallest(const SvfIIState& z, float m = kUnbounded) {
    return minMagnitude(z.h, minMagnitude(z.e, minMagnitude(z.L, m)));
}

// The shape blend of one stage's outputs, unscaled, as blendShape forms it.
// Multiplying by the inverse of sigma is dividing by sigma, bit for bit, as
// sigma is a power of two.
inline float blend(const SvfIIState& z, float band, float unscale, float highWeight, float midWeight,
                   float lowWeight) {
    return (z.h * unscale * highWeight + band * unscale * midWeight) + z.L * unscale * lowWeight;
}

static_assert((std::bit_cast<uint32_t>(VCF_SVF2::kScale) & 0x807fffffu) == 0 &&
                  VCF_SVF2::kScale * VCF_SVF2::kUnscale == 1.0f,
              "the stages' scale is a positive power of two and kUnscale its inverse");

// The predictor's divisors (2R + g) g + 1 for a whole block, four at a time.
void predictorDivisors(float* d, const float* gain, float twoR, int64_t count) {
    using namespace simd;
    const f4 one = set1(1.0f);
    const f4 r2 = set1(twoR);
    for (int64_t i = 0; i < count; i += 4) {
        const f4 g = load(gain + i);
        store(d + i, add(mul(add(r2, g), g), one));
    }
}

// A whole state below kRestLevel is put to rest (see kRestLevel).
inline SvfIIState rested(const SvfIIState& z) {
    if (std::fabs(z.e) < kRestLevel && std::fabs(z.L) < kRestLevel && std::fabs(z.h) < kRestLevel)
        return {0.0f, 0.0f, 0.0f};
    return z;
}

SvfIIStage stageOf(float damping) { return {2.0f * damping, static_cast<double>(damping) - 1.0}; }

// What one block reads besides the audio and the state.
struct SvfIIBlock {
    const float* gain;
    const float* high;  // shape weights
    const float* mid;
    const float* low;
    const float* divisorA;  // of the first stage (24 dB/octave only)
    const float* divisorB;  // of the second stage
    SvfIIStage a, b;
    float inputA, inputB;  // input gains
    float sigma;           // the stages' scale, and its inverse
    float unscale;
    int count;
};

// Stage 2 alone and its blend, in place. Returns the smallest magnitude of the
// unflushed results (see runWithoutFlushes).
template <bool kFlush, class Side>
float runOneStage(float* io, const SvfIIBlock& p, SvfIIState& state, Side& side) {
    SvfIIState b = state;
    float m = kUnbounded;
    const float sigma = p.sigma;
    for (int i = 0; i < p.count; ++i) {
        float band;
        b = svfIIStep<kFlush>(b, side.step(i, io[i]) * sigma * p.inputB, p.gain[i], p.divisorB[i], p.b, band);
        if constexpr (!kFlush) m = smallest(b, m);
        io[i] = blend(b, band, p.unscale, p.high[i], p.mid[i], p.low[i]);
    }
    state = b;
    return m;
}

// Both stages and both blends in one pass, in place, the second stage one
// sample behind the first, so that their chains of dependent operations run
// side by side. Returns as runOneStage.
template <bool kFlush, class Side>
float runTwoStages(float* io, const SvfIIBlock& p, SvfIIState& state1, SvfIIState& state2, Side& side) {
    SvfIIState a = state1, b = state2;
    float m = kUnbounded;
    const float sigma = p.sigma;
    if (p.count > 0) {
        float band;
        a = svfIIStep<kFlush>(a, side.step(0, io[0]) * sigma * p.inputA, p.gain[0], p.divisorA[0], p.a, band);
        if constexpr (!kFlush) m = smallest(a, m);
        float mid = blend(a, band, p.unscale, p.high[0], p.mid[0], p.low[0]);
        for (int i = 1; i < p.count; ++i) {
            const int j = i - 1;
            float bandB, bandA;
            svfIIStepPair<kFlush>(a, side.step(i, io[i]) * sigma * p.inputA, p.gain[i], p.divisorA[i], p.a, bandA, b,
                                  mid * sigma * p.inputB, p.gain[j], p.divisorB[j], p.b, bandB);
            if constexpr (!kFlush) m = smallest(a, smallest(b, m));
            io[j] = blend(b, bandB, p.unscale, p.high[j], p.mid[j], p.low[j]);
            mid = blend(a, bandA, p.unscale, p.high[i], p.mid[i], p.low[i]);
        }
        const int j = p.count - 1;
        b = svfIIStep<kFlush>(b, mid * sigma * p.inputB, p.gain[j], p.divisorB[j], p.b, band);
        if constexpr (!kFlush) m = smallest(b, m);
        io[j] = blend(b, band, p.unscale, p.high[j], p.mid[j], p.low[j]);
    }
    state1 = a;
    state2 = b;
    return m;
}

} // namespace

void VCF_SVF2::SVF::process(float* io, float* bandOut, float* lowOut, const float* gain, float damping,
                            float inputGain, int count, float sigma) {
    const SvfIIStage c = stageOf(damping);
    SvfIIState z{band, low, high};
    for (int i = 0; i < count; ++i) {
        const float g = gain[i];
        float ex;
        z = svfIIStep<true>(z, io[i] * sigma * inputGain, g, (c.twoR + g) * g + 1.0f, c, ex);
        io[i] = z.h / sigma;
        bandOut[i] = ex / sigma;
        lowOut[i] = z.L / sigma;
    }
    z = rested(z);
    band = z.e;
    low = z.L;
    high = z.h;
}

void VCF_SVF2::setSlope(int value) { poles = polesOfSlope(value); }

void VCF_SVF2::process(Buffer& audio, Buffer& cutoff, const Buffer& highWeight, const Buffer& midWeight,
                       const Buffer& lowWeight, float sampleRate, const FilterCompanions* companions) {
    const int64_t n = audio.frames();
    float* io = audio.data();
    cutoffToGain(cutoff.data(), n, sampleRate);

    const bool both = poles == 4;
    const float t1 = resonance * 0.33333f;
    const float t2 = resonance;
    Buffer saved(audio.info()), divisorA(audio.info()), divisorB(audio.info());
    const SvfIIBlock p{cutoff.data(),   highWeight.data(),     midWeight.data(),      lowWeight.data(),
                       divisorA.data(), divisorB.data(),       stageOf(1.0f - t1),    stageOf(1.0f - t2),
                       1.0f - 0.65f * t1, 1.0f - 0.65f * t2,   kScale,                kUnscale,
                       static_cast<int>(n)};
    if (both) predictorDivisors(divisorA.data(), p.gain, p.a.twoR, n);
    predictorDivisors(divisorB.data(), p.gain, p.b.twoR, n);

    const SvfIIState start1{stage1.band, stage1.low, stage1.high}, start2{stage2.band, stage2.low, stage2.high};
    SvfIIState a = start1, b = start2;
    const bool nearRest = smallest(b, both ? smallest(a) : kUnbounded) < kRestLevel;
    const auto runWith = [&](auto flush, auto& side) {
        return both ? runTwoStages<flush.value>(io, p, a, b, side) : runOneStage<flush.value>(io, p, b, side);
    };
    runWithCompanions(io, saved.data(), n, nearRest, companions, runWith, [&] {
        a = start1;
        b = start2;
    });
    if (both) {
        a = rested(a);
        stage1.band = a.e;
        stage1.low = a.L;
        stage1.high = a.h;
    }
    b = rested(b);
    stage2.band = b.e;
    stage2.low = b.L;
    stage2.high = b.h;
}

} // namespace Steinberg::Vst::AmbrelSynth
