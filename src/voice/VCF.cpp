#include "voice/VCF.h"

#include "engine/Simd.h"
#include "params/ParamLaws.h"
#include "voice/FastExp2.h"
#include "voice/SmallFilters.h"

#include <cmath>
#include <numbers>

namespace Steinberg::Vst::AmbrelSynth {

void cutoffToGain(float* cutoff, int64_t count, float sampleRate, float offset) {
    using namespace simd;
    const CutoffGainLaw convert(sampleRate, offset);
    // A control that stands still (for every voice, in lanes) is converted
    // once. Adding the offset keeps 0 and -0 alike, as does max().
    if (count > 0 && repeatsFirst(cutoff, count)) {
        const f4 gain = convert(load(cutoff));
        for (int64_t i = 0; i < count; i += 4) store(cutoff + i, gain);
        return;
    }
    for (int64_t i = 0; i < count; i += 4) store(cutoff + i, convert(load(cutoff + i)));
}

void blendShape(float* io, const float* band, const float* low, const float* highWeight, const float* midWeight,
                const float* lowWeight, int64_t count) {
    using namespace simd;
    for (int64_t i = 0; i < count; i += 4) {
        const f4 hb = add(mul(load(io + i), load(highWeight + i)), mul(load(band + i), load(midWeight + i)));
        store(io + i, add(hb, mul(load(low + i), load(lowWeight + i))));
    }
}

namespace {

// The state of one SVF I stage: its previous outputs.
struct SvfIState {
    float bp, lp, hp;
};

// One SVF I step for input x with gain g and the divisor d = 1 / (1 + g (k + 1)).
template <bool kFlush>
inline SvfIState svfIStep(const SvfIState& z, float x, float g, float d, float k, float a) {
    const float s = z.hp * g + z.bp;
    float hp = (x * a - (z.bp + s) * g - s * k - z.lp) * d;
    if constexpr (kFlush) hp = flushTiny(hp);
    float bp = z.bp + g * (z.hp + hp);
    if constexpr (kFlush) bp = flushTiny(bp);
    float lp = VCF::softLimit(z.lp + g * (z.bp + bp));
    if constexpr (kFlush) lp = flushTiny(lp);
    return {bp, lp, hp};
}

// Two independent steps, a and b, their operations interleaved statement by
// statement, so that the processor takes in the two chains' next operations
// side by side. Each computes exactly what svfIStep does.
template <bool kFlush>
[[gnu::always_inline]] inline void svfIStepPair(SvfIState& za, float xa, float ga, float da, float ka, float aa,
                                                SvfIState& zb, float xb, float gb, float db, float kb, float ab) {
    const float sa = za.hp * ga + za.bp;
    const float sb = zb.hp * gb + zb.bp;
    float hpa = (xa * aa - (za.bp + sa) * ga - sa * ka - za.lp) * da;
    float hpb = (xb * ab - (zb.bp + sb) * gb - sb * kb - zb.lp) * db;
    if constexpr (kFlush) {
        hpa = flushTiny(hpa);
        hpb = flushTiny(hpb);
    }
    float bpa = za.bp + ga * (za.hp + hpa);
    float bpb = zb.bp + gb * (zb.hp + hpb);
    if constexpr (kFlush) {
        bpa = flushTiny(bpa);
        bpb = flushTiny(bpb);
    }
    float lpa = VCF::softLimit(za.lp + ga * (za.bp + bpa));
    float lpb = VCF::softLimit(zb.lp + gb * (zb.bp + bpb));
    if constexpr (kFlush) {
        lpa = flushTiny(lpa);
        lpb = flushTiny(lpb);
    }
    za = {bpa, lpa, hpa};
    zb = {bpb, lpb, hpb};
}

// The smallest magnitude among m and the state's values, exact zeros left
// out (see minNonzeroMagnitude): the block loops' test for values near the
// flush level.
inline float smallest(const SvfIState& z, float m = kUnbounded) {
    return minNonzeroMagnitude(z.hp, minNonzeroMagnitude(z.bp, minNonzeroMagnitude(z.lp, m)));
}

// The shape blend of one stage's outputs, as blendShape forms it.
inline float blend(const SvfIState& z, float highWeight, float midWeight, float lowWeight) {
    return (z.hp * highWeight + z.bp * midWeight) + z.lp * lowWeight;
}

// The divisors 1 / (1 + g (k + 1)) of a stage for a whole block, four at a
// time: they depend on the gain alone, so they stay out of the recursion.
void stageDivisors(float* d, const float* gain, float kPlusOne, int64_t count) {
    using namespace simd;
    const f4 one = set1(1.0f);
    const f4 kp = set1(kPlusOne);
    for (int64_t i = 0; i < count; i += 4) store(d + i, div(one, add(one, mul(load(gain + i), kp))));
}

// A whole state below kRestLevel is put to rest (see kRestLevel).
inline SvfIState rested(const SvfIState& z) {
    if (std::fabs(z.bp) < kRestLevel && std::fabs(z.lp) < kRestLevel && std::fabs(z.hp) < kRestLevel)
        return {0.0f, 0.0f, 0.0f};
    return z;
}

// What one block of SVF I reads besides the audio and the state.
struct SvfIBlock {
    const float* gain;
    const float* high;  // shape weights
    const float* mid;
    const float* low;
    const float* divisorA;  // of the first stage (24 dB/octave only)
    const float* divisorB;  // of the second stage
    float kA, kB;           // dampings
    float inputB;           // input gain of the second stage
    int count;
};

// Stage 2 alone and its blend, in place. Returns the smallest magnitude of the
// unflushed results (see runWithoutFlushes).
template <bool kFlush, class Side>
float runOneStage(float* io, const SvfIBlock& p, SvfIState& state, Side& side) {
    SvfIState b = state;
    float m = kUnbounded;
    for (int i = 0; i < p.count; ++i) {
        b = svfIStep<kFlush>(b, side.step(i, io[i]), p.gain[i], p.divisorB[i], p.kB, p.inputB);
        if constexpr (!kFlush) m = smallest(b, m);
        io[i] = blend(b, p.high[i], p.mid[i], p.low[i]);
    }
    state = b;
    return m;
}

// Both stages and both blends in one pass, in place, the second stage one
// sample behind the first: each pass holds stage 1 of sample i and stage 2 of
// sample i - 1, two chains of dependent operations that run side by side
// instead of one after the other. Returns as runOneStage.
template <bool kFlush, class Side>
float runTwoStages(float* io, const SvfIBlock& p, SvfIState& state1, SvfIState& state2, Side& side) {
    SvfIState a = state1, b = state2;
    float m = kUnbounded;
    if (p.count > 0) {
        a = svfIStep<kFlush>(a, side.step(0, io[0]), p.gain[0], p.divisorA[0], p.kA, 1.0f);
        if constexpr (!kFlush) m = smallest(a, m);
        float mid = blend(a, p.high[0], p.mid[0], p.low[0]);
        for (int i = 1; i < p.count; ++i) {
            const int j = i - 1;
            svfIStepPair<kFlush>(a, side.step(i, io[i]), p.gain[i], p.divisorA[i], p.kA, 1.0f, b, mid, p.gain[j],
                                 p.divisorB[j], p.kB, p.inputB);
            if constexpr (!kFlush) m = smallest(a, smallest(b, m));
            io[j] = blend(b, p.high[j], p.mid[j], p.low[j]);
            mid = blend(a, p.high[i], p.mid[i], p.low[i]);
        }
        const int j = p.count - 1;
        b = svfIStep<kFlush>(b, mid, p.gain[j], p.divisorB[j], p.kB, p.inputB);
        if constexpr (!kFlush) m = smallest(b, m);
        io[j] = blend(b, p.high[j], p.mid[j], p.low[j]);
    }
    state1 = a;
    state2 = b;
    return m;
}

} // namespace

void VCF::Stage::process(float* io, float* bandOut, float* lowOut, const float* gain, float damping, float inputGain,
                         int count) {
    const float k = damping;
    const float kPlusOne = k + 1.0f;
    const float a = inputGain;
    SvfIState z{band, low, high};
    for (int i = 0; i < count; ++i) {
        const float g = gain[i];
        const float d = 1.0f / (1.0f + g * kPlusOne);
        z = svfIStep<true>(z, io[i], g, d, k, a);
        io[i] = z.hp;
        bandOut[i] = z.bp;
        lowOut[i] = z.lp;
    }
    z = rested(z);
    band = z.bp;
    low = z.lp;
    high = z.hp;
}

void VCF::setSlope(int value) { poles = polesOfSlope(value); }

void VCF::setResonance(float r) {
    resonance = r;
    const float m = 1.0f - r;
    const double q = static_cast<double>(1.0f - m * m);
    k1 = static_cast<float>(2.0 * (1.0 - q));
    const double q3 = static_cast<double>(static_cast<float>(q * 0.333333));
    k0 = static_cast<float>(2.0 * (1.0 - q3));
    const double firstFactor = static_cast<double>(static_cast<float>(1.0 - 0.65 * q));
    inputGain2 = static_cast<float>(firstFactor * (1.0 - 0.65 * q3));
}

void VCF::process(Buffer& audio, Buffer& cutoff, const Buffer& highWeight, const Buffer& midWeight,
                  const Buffer& lowWeight, float sampleRate, const FilterCompanions* companions) {
    const int64_t n = audio.frames();
    float* io = audio.data();
    cutoffToGain(cutoff.data(), n, sampleRate);

    const bool both = poles == 4;
    Buffer saved(audio.info()), divisorA(audio.info()), divisorB(audio.info());
    const SvfIBlock p{cutoff.data(), highWeight.data(), midWeight.data(), lowWeight.data(), divisorA.data(),
                      divisorB.data(), k0, k1, inputGain2, static_cast<int>(n)};
    if (both) stageDivisors(divisorA.data(), p.gain, k0 + 1.0f, n);
    stageDivisors(divisorB.data(), p.gain, k1 + 1.0f, n);

    const SvfIState start1{stage1.band, stage1.low, stage1.high}, start2{stage2.band, stage2.low, stage2.high};
    SvfIState a = start1, b = start2;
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
        stage1.band = a.bp;
        stage1.low = a.lp;
        stage1.high = a.hp;
    }
    b = rested(b);
    stage2.band = b.bp;
    stage2.low = b.lp;
    stage2.high = b.hp;
}

void VCF::processLadder(Buffer& audio, Buffer& cutoff, float sampleRate, const FilterCompanions* companions) {
    const int64_t n = audio.frames();
    cutoffToGain(cutoff.data(), n, sampleRate, 0.1f);
    ladder.process_nonLinear(cutoff.data(), 5.0f * resonance, audio.data(), audio.data(), static_cast<size_t>(n),
                             companions);
}

} // namespace Steinberg::Vst::AmbrelSynth
