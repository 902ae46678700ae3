/*
 * Turns a control value into per-sample data, gliding either exponentially or linearly. Both
 * classes send process and skip through one shared render, which splits the block at the pending
 * offset and calls the class's own segment for each part. The position reached stays in current,
 * so each block carries on where the last one ended.
 */
#include "params/ParamSmoother.h"

#include "engine/Simd.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Constant runs: eight samples at a time with unaligned vector stores.
void fillRun(float* out, int64_t n, float value) {
    const simd::f4 v = simd::set1(value);
    int64_t i = 0;
    // With n = 11, one pass writes eight samples and the scalar loop the last three.
    for (; i + 8 <= n; i += 8) {
        simd::storeu(out + i, v);
        simd::storeu(out + i + 4, v);
    }
    for (; i < n; ++i) out[i] = value;
}
} // namespace

template <typename Law>
void ParamSmootherBase::render(Law& law, float* data, int64_t n, float sampleRate) {
    // Comes before any target switch because the linear onTargetTaken divides by the rampSamples
    // set here.
    if (sampleRate != lastSampleRate) {
        lastSampleRate = sampleRate;
        law.recompute(sampleRate);
    }
    const auto segment = [&law, data](int64_t from, int64_t count) {
        if (data)
            law.template segment<true>(data + from, count);
        else
            law.template segment<false>(nullptr, count);
    };
    int64_t done = 0;
    if (pendingOffset >= 0) {
        // An offset at or past the block end is clamped to n: the whole block runs towards the old
        // target, and the new one is taken after its last sample.
        const int64_t before = pendingOffset < n ? pendingOffset : n;
        segment(0, before);
        done = before;
        target = nextTarget;
        law.onTargetTaken();
        if (jump) {
            current = jumpValue;
            jump = false;
        }
        pendingOffset = -1;
    }
    segment(done, n - done);
}

void ParamSmoother::recompute(float sampleRate) {
    // At 48000 Hz and 0.002 s this is 1 - exp(-1/96), about 0.0104 of the remaining distance per
    // sample.
    coefficient = 1.0f - std::exp(-1.0f / (sampleRate * timeConstant));
}

template <bool kWrite>
void ParamSmoother::segment(float* out, int64_t n) {
    // The epsilon snap is tested once per segment, not per sample.
    float x = std::fabs(current - target) < epsilon ? target : current;
    if (x == target) {
        if constexpr (kWrite) fillRun(out, n, x);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            // With a long time constant the step can fall below the float
            // resolution of x long before x is within epsilon: a long glide
            // would then stall up to a quarter semitone short of its note.
            // A step that no longer moves x lands on the target.
            const float next = x + (target - x) * coefficient;
            x = next == x ? target : next;
            if constexpr (kWrite) out[i] = x;
        }
    }
    current = x;
}

void ParamSmoother::process(Buffer& out, float sampleRate) { render(*this, out.data(), out.frames(), sampleRate); }

void ParamSmoother::skip(int64_t n, float sampleRate) { render(*this, nullptr, n, sampleRate); }

void ParamSmootherLinear::recompute(float sampleRate) { rampSamples = sampleRate * rampTime; }

// The sign of step selects the direction in segment; zero means hold.
void ParamSmootherLinear::onTargetTaken() { step = (target - current) / rampSamples; }

template <bool kWrite>
void ParamSmootherLinear::segment(float* out, int64_t n) {
    int64_t i = 0;
    if (step > 0.0f) {
        // Writes before stepping, so a ramp's first sample is still the old value.
        for (; i < n && current < target; ++i) {
            if constexpr (kWrite) out[i] = current;
            current += step;
        }
        // From 0 to 1 with step 0.4, the samples are 0, 0.4, 0.8, then 1.2 is cut to 1.
        if (current > target) current = target;
    } else if (step < 0.0f) {
        for (; i < n && current > target; ++i) {
            if constexpr (kWrite) out[i] = current;
            current += step;
        }
        if (current < target) current = target;
    }
    if constexpr (kWrite) fillRun(out + i, n - i, current);
}

void ParamSmootherLinear::process(Buffer& out, float sampleRate) {
    render(*this, out.data(), out.frames(), sampleRate);
}

void ParamSmootherLinear::skip(int64_t n, float sampleRate) { render(*this, nullptr, n, sampleRate); }

} // namespace Steinberg::Vst::AmbrelSynth
