#include "params/ParamSmoother.h"

#include "engine/Simd.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Constant runs: eight samples at a time with unaligned vector stores.
void fillRun(float* out, int64_t n, float value) {
    const simd::f4 v = simd::set1(value);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        simd::storeu(out + i, v);
        simd::storeu(out + i + 4, v);
    }
    for (; i < n; ++i) out[i] = value;
}
} // namespace

template <typename Law>
void ParamSmootherBase::render(Law& law, Buffer& out, float sampleRate) {
    if (sampleRate != lastSampleRate) {
        lastSampleRate = sampleRate;
        law.recompute(sampleRate);
    }
    float* data = out.data();
    const int64_t n = out.frames();
    int64_t done = 0;
    if (pendingOffset >= 0) {
        const int64_t before = pendingOffset < n ? pendingOffset : n;
        law.segment(data, before);
        done = before;
        target = nextTarget;
        law.onTargetTaken();
        if (jump) {
            current = jumpValue;
            jump = false;
        }
        pendingOffset = -1;
    }
    law.segment(data + done, n - done);
}

void ParamSmoother::recompute(float sampleRate) {
    coefficient = 1.0f - std::exp(-1.0f / (sampleRate * timeConstant));
}

void ParamSmoother::segment(float* out, int64_t n) {
    float x = std::fabs(current - target) < epsilon ? target : current;
    if (x == target) {
        fillRun(out, n, x);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            // With a long time constant the step can fall below the float
            // resolution of x long before x is within epsilon: a long glide
            // would then stall up to a quarter semitone short of its note.
            // A step that no longer moves x lands on the target.
            const float next = x + (target - x) * coefficient;
            x = next == x ? target : next;
            out[i] = x;
        }
    }
    current = x;
}

void ParamSmoother::process(Buffer& out, float sampleRate) { render(*this, out, sampleRate); }

void ParamSmootherLinear::recompute(float sampleRate) { rampSamples = sampleRate * rampTime; }

void ParamSmootherLinear::onTargetTaken() { step = (target - current) / rampSamples; }

void ParamSmootherLinear::segment(float* out, int64_t n) {
    int64_t i = 0;
    if (step > 0.0f) {
        for (; i < n && current < target; ++i) {
            out[i] = current;
            current += step;
        }
        if (current > target) current = target;
    } else if (step < 0.0f) {
        for (; i < n && current > target; ++i) {
            out[i] = current;
            current += step;
        }
        if (current < target) current = target;
    }
    fillRun(out + i, n - i, current);
}

void ParamSmootherLinear::process(Buffer& out, float sampleRate) { render(*this, out, sampleRate); }

} // namespace Steinberg::Vst::AmbrelSynth
