#include "performance/Chorus.h"

#include "engine/Silence.h"
#include "engine/Simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
constexpr float kInputHighPassHz = 48.2f;
constexpr float kOutputHighPassHz = 14.6f;
constexpr float kInputLowPassHz = 6600.0f;
constexpr float kOutputLowPassHz = 6900.0f;
constexpr float kDelaySmootherHz = 72.0f;

// The filters are made for the host rates; at rates below about 14 kHz their
// cutoffs would lie past the Nyquist frequency and are held just below it.
float cutoffAt(float hz, float sampleRate) {
    const float f = hz / sampleRate;
    return f > 0.0f ? (f < 0.49f ? f : 0.49f) : 0.49f;
}
// One step of the LFO phase over 0 .. 4; exactly 4 stays.
double stepWrapped(double phase, double step) {
    phase += step;
    return phase > 4.0 ? phase - 4.0 : phase;
}
float lowestLane(simd::f4 v) {
    alignas(16) float lanes[4];
    simd::store(lanes, v);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}
bool isPositiveZero(float x) { return std::bit_cast<uint32_t>(x) == 0; }
// A factor that keeps +0 at +0 (a product with it is +0).
bool keepsZero(float c) { return std::bit_cast<uint32_t>(c) < 0x7f800000u; }
// One that turns +0 into +-0, which an addition to +0 makes +0 again.
bool finite(float c) { return std::isfinite(c); }

// With input and state at +0: the high-pass's step is p x (+0 + (+0 - +0)),
// the low-pass's w = +0 - a1 x +0 - a2 x +0 = +0 and its output b0 x +0 +
// (b1 x +0 + b0 x +0).
bool restsAtZero(const Hpf1p& f) {
    return isPositiveZero(f.lastInput) && isPositiveZero(f.lastOutput) && keepsZero(f.pole);
}
bool restsAtZero(const Lpf2p& f) {
    return isPositiveZero(f.w1) && isPositiveZero(f.w2) && keepsZero(f.b0) && keepsZero(f.b1) && finite(f.a1) &&
           finite(f.a2);
}
} // namespace

bool Chorus::wetIsSilent(const float* left, int frames) const {
    if (!restsAtZero(inputHighPass) || !restsAtZero(inputLowPass) || !restsAtZero(outputLowPass) ||
        !restsAtZero(outputHighPass) || !line->holdsSilence())
        return false;
    return silence::allPositiveZero(left, frames);
}

bool Chorus::staysAboveFlushLevel(float lowestInput) const {
    // y + (x - y) c with c in 0 .. 0.999 lies between y and x but for a
    // rounding (a relative 2^-24 per step, far from a factor of 2 over any
    // block): with y and every x at twice the flush level or more, the
    // smoother's flush never acts and the loop can leave it out. A NaN fails
    // every test.
    const float c = delaySmoother.smoothingCoef;
    const float floor = 2.0f * kFlushLevel;
    return c >= 0.0f && c <= 0.999f && delaySmoother.state >= floor && lowestInput >= floor;
}

Chorus::Chorus() : line(std::make_unique<VIDelay>(kLineDelay)) {}

void Chorus::process(Buffer* channels, const Buffer& mix, const Buffer& depth, float sampleRate, bool constantMix) {
    const float fs = sampleRate;
    inputLowPass.setFc(cutoffAt(kInputLowPassHz, fs), 0.0f);
    outputLowPass.setFc(cutoffAt(kOutputLowPassHz, fs), 0.0f);
    inputHighPass.setFc(cutoffAt(kInputHighPassHz, fs));
    outputHighPass.setFc(cutoffAt(kOutputHighPassHz, fs));
    delaySmoother.setFc(cutoffAt(kDelaySmootherHz, fs));

    float* const left = channels[0].data();
    float* const right = channels[1].data();
    const int64_t frames = channels[0].frames();
    const int n = static_cast<int>(frames);

    // The wet path starts from the left channel and overwrites the right one.
    const bool silent = skipsSilence && wetIsSilent(left, n);
    if (!silent) {
        processInSeries(inputHighPass, inputLowPass, left, right, n);
    }

    // The LFO phase runs over 0 .. 4 per period, accumulated in double
    // precision: in single precision the small steps of high sample rates
    // lose much of themselves to rounding near the top of the range (at 0.3 Hz
    // and 192 kHz the LFO ran 0.6 % slow). An increment above a whole period
    // (a rate above the sample rate) is held at one period, which keeps the
    // phase within 0 .. 4 after a single wrap.
    Buffer times(channels[0].info());
    float* const t = times.data();
    double step = static_cast<double>(rate) * 4.0 / static_cast<double>(fs);
    step = step > 0.0 ? (step < 4.0 ? step : 4.0) : 0.0;

    // Per group of four samples: the phase (accumulated in double precision
    // one step at a time), then the triangle between -depthScale and
    // +depthScale, scaled by depth, around the centre delay; in samples,
    // limited to the longest delay at this rate and to the line.
    const float longest = std::min(kMaxDelayTime * fs, static_cast<float>(line->maximumDelay()));
    const simd::f4 two = simd::set1(2.0f), one = simd::set1(1.0f), scale = simd::set1(depthScale);
    const simd::f4 offset = simd::set1(kTimeOffset), rateV = simd::set1(fs);
    const simd::f4 lo = simd::zero(), hi = simd::set1(longest);
    const float* const d = depth.data();
    const auto sweep = [&](int k, double& p) {
        double p0 = p + step, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
        // The phase only rises: unless the last of the four passes 4, none
        // wraps. Otherwise one at a time, with the wrap.
        if (!(p3 <= 4.0)) {
            p0 = stepWrapped(p, step);
            p1 = stepWrapped(p0, step);
            p2 = stepWrapped(p1, step);
            p3 = stepWrapped(p2, step);
        }
        p = p3;
        const simd::f4 phases = _mm_movelh_ps(_mm_cvtpd_ps(_mm_setr_pd(p0, p1)), _mm_cvtpd_ps(_mm_setr_pd(p2, p3)));
        const simd::f4 lfo = simd::mul(simd::sub(simd::abs(simd::sub(phases, two)), one), scale);
        const simd::f4 seconds = simd::add(simd::mul(lfo, simd::load(d + k)), offset);
        // max before min: a NaN becomes 0.
        return simd::min(simd::max(simd::mul(seconds, rateV), lo), hi);
    };
    const float c = delaySmoother.smoothingCoef;
    // The smoother's output stays between its inputs, so within the limits too.
    const auto smooth = [c](float y, float x) { return y + (x - y) * c; };

    bool swept = false;
    if (silent && n > 0 && staysAboveFlushLevel(2.0f * kFlushLevel)) {
        // Only the phase and the smoother's state move on: the smoother runs
        // on the four samples in the register, unless they turn out to reach
        // the flush level, when the block is swept again below.
        double p = phase;
        float y = delaySmoother.state;
        simd::f4 shortest = hi;
        for (int k = 0; k < n; k += 4) {
            const simd::f4 x = sweep(k, p);
            shortest = simd::min(shortest, x);
            y = smooth(y, _mm_cvtss_f32(x));
            y = smooth(y, _mm_cvtss_f32(_mm_shuffle_ps(x, x, 1)));
            y = smooth(y, _mm_cvtss_f32(_mm_shuffle_ps(x, x, 2)));
            y = smooth(y, _mm_cvtss_f32(_mm_shuffle_ps(x, x, 3)));
        }
        if (staysAboveFlushLevel(lowestLane(shortest))) {
            phase = p;
            delaySmoother.state = y;
            lastDelay = y;
            swept = true;
        }
    }
    if (!swept) {
        double p = phase;
        simd::f4 shortest = hi;
        for (int k = 0; k < n; k += 4) {
            const simd::f4 x = sweep(k, p);
            shortest = simd::min(shortest, x);
            simd::store(t + k, x);
        }
        phase = p;
        if (staysAboveFlushLevel(lowestLane(shortest))) {
            float y = delaySmoother.state;
            for (int k = 0; k < n; k += 4) {
                t[k] = y = smooth(y, t[k]);
                t[k + 1] = y = smooth(y, t[k + 1]);
                t[k + 2] = y = smooth(y, t[k + 2]);
                t[k + 3] = y = smooth(y, t[k + 3]);
            }
            delaySmoother.state = y;
        } else {
            delaySmoother.process(t, t, n);
        }
        if (n > 0) lastDelay = t[n - 1];
    }

    const float* const m = mix.data();
    silentOutput = false;
    if (silent) {
        // What the line and the filters give, the line's read of +0 with any
        // weights included: (1 - frac) x +0 + frac x +0.
        line->skip(n);
        ++skipped;
        if (constantMix && n > 0) {
            // Every sample of the mix below is +0 x m + (1 + m) x +0.
            const simd::f4 mk = simd::set1(m[0]), z = simd::zero();
            const float r = _mm_cvtss_f32(simd::add(simd::mul(z, mk), simd::mul(simd::add(one, mk), z)));
            simd::fill(right, r, n);
            silentOutput = std::bit_cast<uint32_t>(r) == 0;
            return;
        }
        simd::fill(right, 0.0f, n);
    } else {
        line->process(right, right, t, n);
        processInSeries(outputLowPass, outputHighPass, right, right, n);
    }

    // right = wet x mix + (1 + mix) x dry.
    for (int k = 0; k < n; k += 4) {
        const simd::f4 mk = simd::load(m + k);
        const simd::f4 wet = simd::mul(simd::load(right + k), mk);
        simd::store(right + k, simd::add(wet, simd::mul(simd::add(one, mk), simd::load(left + k))));
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
