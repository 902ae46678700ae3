#include "performance/Phaser.h"

#include "engine/Silence.h"
#include "engine/Simd.h"
#include "params/ParamLaws.h"
#include "voice/SmallFilters.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
constexpr float kSmoothingSeconds = 0.03f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFeedbackLimit = 0.9f;
constexpr float kCentreHz = 2100.0f;
constexpr float kSwingHz = 2000.0f;

float unitRange(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// cos(pi x) for -0.5 <= x < 0.5: its Taylor polynomial through x^10, in
// Horner form in x^2.
constexpr double kPi2 = std::numbers::pi * std::numbers::pi;
constexpr float kC2 = static_cast<float>(-kPi2 / 2.0);
constexpr float kC4 = static_cast<float>(kPi2 * kPi2 / 24.0);
constexpr float kC6 = static_cast<float>(-kPi2 * kPi2 * kPi2 / 720.0);
constexpr float kC8 = static_cast<float>(kPi2 * kPi2 * kPi2 * kPi2 / 40320.0);
constexpr float kC10 = static_cast<float>(-kPi2 * kPi2 * kPi2 * kPi2 * kPi2 / 3628800.0);

simd::f4 cosPiFolded(simd::f4 x) {
    const simd::f4 y = simd::mul(x, x);
    simd::f4 p = simd::add(simd::mul(y, simd::set1(kC10)), simd::set1(kC8));
    p = simd::add(simd::mul(y, p), simd::set1(kC6));
    p = simd::add(simd::mul(y, p), simd::set1(kC4));
    p = simd::add(simd::mul(y, p), simd::set1(kC2));
    return simd::add(simd::mul(y, p), simd::set1(1.0f));
}

simd::f4 negate(simd::f4 x) { return simd::sub(simd::zero(), x); }

// Four all-pass stages (z^-1 - k) / (1 - k z^-1) on a, each with state s:
// v = a + k s, a <- s - k v, s <- v. The output is formed as
// s (1 - k^2) - k a, which is the same, so that only one product and one
// difference per stage lie on the path from one sample to the next; g holds
// 1 - k^2.
inline float allPassChain(float a, float k, float g, float* s) {
    for (int i = 0; i < 4; ++i) {
        const float v = flushRare(a + k * s[i]);
        a = s[i] * g - k * a;
        s[i] = v;
    }
    return a;
}
} // namespace

Phaser::Phaser()
    : sweepSmoother(0.0f, kSmoothingSeconds), baseSmoother(0.0f, kSmoothingSeconds),
      feedbackSmoother(0.0f, kSmoothingSeconds) {}

void Phaser::setRate(float value) {
    const float v = unitRange(value);
    if (v == lfoRate) return;
    lfoRate = v;
    rateChanged = true;
}

void Phaser::setDepth(float value) {
    const float v = unitRange(value);
    if (v == sweepDepth) return;
    sweepDepth = v;
    depthChanged = true;
}

void Phaser::setFeedback(float value) {
    const float v = unitRange(value);
    const float f = 2.0f * v - v * v;
    feedbackSmoother.setTarget(f < kFeedbackLimit ? f : kFeedbackLimit, 0);
}

void Phaser::applySettings(float sampleRate) {
    if (sampleRate != lastSampleRate) {
        lastSampleRate = sampleRate;
        rateChanged = true;
        depthChanged = true;
    }
    if (rateChanged) {
        // 0.01 Hz .. 4.01 Hz.
        increment = law::phaserHertz(lfoRate) * kTwoPi / sampleRate;
        rateChanged = false;
    }
    if (depthChanged) {
        // In units of 4 / fs, the coefficient's own: k = 1 - 4 f / fs.
        const float q = sampleRate * 0.25f;
        baseSmoother.setTarget(kCentreHz / q, 0);
        sweepSmoother.setTarget(sweepDepth * kSwingHz / q, 0);
        depthChanged = false;
    }
}

double Phaser::lfoStep() const {
    // Half-cycles per sample. Held below half a cycle so that a single wrap
    // of each lane keeps the phase in range; only a sample rate below 32 Hz
    // would reach that.
    const double step = static_cast<double>(increment) / std::numbers::pi;
    return step > 0.0 ? (step < 0.5 ? step : 0.5) : 0.0;
}

void Phaser::renderLfo(float* cosine, float* sine, int64_t count) {
    const double step = lfoStep();
    const float s = static_cast<float>(step);
    // Each group of four starts from the double-precision phase and adds
    // 0 .. 3 steps, so that no rounding accumulates in single precision.
    const simd::f4 lanes = _mm_setr_ps(0.0f, s, 2.0f * s, 3.0f * s);
    const simd::f4 two = simd::set1(2.0f), one = simd::set1(1.0f);
    const simd::f4 half = simd::set1(0.5f), oneAndHalf = simd::set1(1.5f);
    double e = phase;
    for (int64_t k = 0; k < count; k += 4) {
        simd::f4 x = simd::add(simd::set1(static_cast<float>(e)), lanes);
        x = simd::select(simd::cmpge(x, two), simd::sub(x, two), x);
        // Cosine: fold into -0.5 .. 1.5, then into -0.5 .. 0.5 with the sign.
        const simd::f4 f = simd::select(simd::cmpge(x, oneAndHalf), simd::sub(x, two), x);
        const simd::f4 upper = simd::cmpge(f, half);
        const simd::f4 c = cosPiFolded(simd::select(upper, simd::sub(f, one), f));
        simd::store(cosine + k, simd::select(upper, negate(c), c));
        // Sine: cos(pi (E - 0.5)) for E < 1, -cos(pi (E - 1.5)) above.
        const simd::f4 lower = simd::cmplt(x, one);
        const simd::f4 sn = cosPiFolded(simd::select(lower, simd::sub(x, half), simd::sub(x, oneAndHalf)));
        simd::store(sine + k, simd::select(lower, sn, negate(sn)));
        e += 4.0 * step;
        if (e >= 2.0) e -= 2.0;
    }
    phase = e;
}

void Phaser::lfo(float* cosine, float* sine, int64_t count, float sampleRate) {
    applySettings(sampleRate);
    renderLfo(cosine, sine, count);
}

bool Phaser::restsOn(const float* left, int64_t count) const {
    uint32_t bits = std::bit_cast<uint32_t>(lastLeft) | std::bit_cast<uint32_t>(lastRight);
    for (int i = 0; i < 4; ++i) bits |= std::bit_cast<uint32_t>(leftStages[i]) | std::bit_cast<uint32_t>(rightStages[i]);
    // The feedback only ever lies between its current value and its target;
    // finite, its product with +0 added to +0 is +0. The coefficients are
    // held inside +-1, so 1 - k^2 is positive and every stage gives +0.
    if (bits != 0 || !std::isfinite(feedbackSmoother.current) || !std::isfinite(feedbackSmoother.target) ||
        !std::isfinite(feedbackSmoother.nextTarget))
        return false;
    return silence::allPositiveZero(left, count);
}

void Phaser::process(Buffer* channels, float sampleRate) {
    applySettings(sampleRate);
    const BufferBase::Info& kind = channels[0].info();
    const int64_t n = channels[0].frames();
    silentOutput = skipsSilence && restsOn(channels[0].data(), n);
    if (silentOutput) {
        sweepSmoother.skip(n, sampleRate);
        baseSmoother.skip(n, sampleRate);
        feedbackSmoother.skip(n, sampleRate);
        // The LFO's phase as renderLfo moves it, group by group.
        const double step = lfoStep();
        double e = phase;
        for (int64_t k = 0; k < n; k += 4) {
            e += 4.0 * step;
            if (e >= 2.0) e -= 2.0;
        }
        phase = e;
        // Left: (+0 + +0) x 0.5 is the +0 it holds.
        simd::fill(channels[1].data(), 0.0f, n);
        ++skipped;
        return;
    }
    Buffer sweep(kind), base(kind), feedback(kind);
    sweepSmoother.process(sweep, sampleRate);
    baseSmoother.process(base, sampleRate);
    feedbackSmoother.process(feedback, sampleRate);
    Buffer coefL(kind), coefR(kind);
    renderLfo(coefL.data(), coefR.data(), n);

    // k = 1 - (base + sweep x lfo), held inside the unit circle, and 1 - k^2
    // for the chains. The LFO buffers become the coefficients, the sweep and
    // base buffers the 1 - k^2 of left and right.
    {
        float* const kl = coefL.data();
        float* const kr = coefR.data();
        float* const gl = sweep.data();
        float* const gr = base.data();
        const simd::f4 one = simd::set1(1.0f);
        const simd::f4 hi = simd::set1(kLargestCoefficient), lo = simd::set1(-kLargestCoefficient);
        for (int64_t k = 0; k < n; k += 4) {
            const simd::f4 sw = simd::load(gl + k), b = simd::load(gr + k);
            const simd::f4 l = simd::max(simd::min(simd::sub(one, simd::add(b, simd::mul(sw, simd::load(kl + k)))), hi), lo);
            const simd::f4 r = simd::max(simd::min(simd::sub(one, simd::add(b, simd::mul(sw, simd::load(kr + k)))), hi), lo);
            simd::store(kl + k, l);
            simd::store(kr + k, r);
            simd::store(gl + k, simd::mul(simd::sub(one, l), simd::add(one, l)));
            simd::store(gr + k, simd::mul(simd::sub(one, r), simd::add(one, r)));
        }
    }

    float* const left = channels[0].data();
    float* const right = channels[1].data();
    const float* const kl = coefL.data();
    const float* const kr = coefR.data();
    const float* const gl = sweep.data();
    const float* const gr = base.data();
    const float* const fb = feedback.data();
    float sl[4] = {leftStages[0], leftStages[1], leftStages[2], leftStages[3]};
    float sr[4] = {rightStages[0], rightStages[1], rightStages[2], rightStages[3]};
    float outL = lastLeft;
    float outR = lastRight;
    for (int64_t k = 0; k < n; ++k) {
        const float x = left[k];
        const float f = fb[k];
        outL = allPassChain(x + f * outL, kl[k], gl[k], sl);
        outR = allPassChain(x + f * outR, kr[k], gr[k], sr);
        left[k] = (outL + x) * 0.5f;
        right[k] = (outR + x) * 0.5f;
    }
    // Once everything has died away far below hearing, rest exactly.
    bool atRest = std::fabs(outL) < kRestLevel && std::fabs(outR) < kRestLevel;
    for (int i = 0; i < 4; ++i) atRest = atRest && std::fabs(sl[i]) < kRestLevel && std::fabs(sr[i]) < kRestLevel;
    if (atRest) {
        for (int i = 0; i < 4; ++i) sl[i] = sr[i] = 0.0f;
        outL = outR = 0.0f;
    }
    for (int i = 0; i < 4; ++i) {
        leftStages[i] = sl[i];
        rightStages[i] = sr[i];
    }
    lastLeft = outL;
    lastRight = outR;
}

} // namespace Steinberg::Vst::AmbrelSynth
