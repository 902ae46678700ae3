#pragma once

#include "engine/Buffer.h"

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Per-sample smoothing of a control value, rendered into a buffer once per
// block. A new target takes over at a frame offset of the next block,
// optionally with a jump of the current value at that offset.
class ParamSmootherBase {
public:
    explicit ParamSmootherBase(float initial) : current(initial), target(initial), nextTarget(initial) {}

    // The new target applies from sample `offset` of the next processed block.
    void setTarget(float value, int offset) {
        nextTarget = value;
        pendingOffset = offset;
    }
    // As above, and the value jumps to startValue at that offset first.
    void setTarget(float value, int offset, float startValue) {
        setTarget(value, offset);
        jumpValue = startValue;
        jump = true;
    }
    // Forget the rate, so that the next block recomputes the coefficient.
    void invalidateRate() { lastSampleRate = 0.0f; }

    float lastSampleRate = 0.0f;
    float current;
    float target;
    float nextTarget;
    int32_t pendingOffset = -1;
    float jumpValue = 0.0f;
    bool jump = false;
    float epsilon = 1e-6f;

protected:
    // The samples before the pending offset, then the switch to the new target.
    // Returns the first sample of the rest of the block.
    template <typename Law>
    void render(Law& law, Buffer& out, float sampleRate);
};

// Exponential approach: a one-pole low-pass with time constant timeConstant.
class ParamSmoother : public ParamSmootherBase {
public:
    explicit ParamSmoother(float initial, float seconds = 0.002f) : ParamSmootherBase(initial), timeConstant(seconds) {}

    void process(Buffer& out, float sampleRate);

    float coefficient = 0.0f;
    float timeConstant;

private:
    friend class ParamSmootherBase;
    void recompute(float sampleRate);
    void onTargetTaken() {}
    void segment(float* out, int64_t n);
};

// Linear ramp that covers any distance in rampTime, then holds the target exactly.
class ParamSmootherLinear : public ParamSmootherBase {
public:
    explicit ParamSmootherLinear(float initial, float seconds = 0.01f) : ParamSmootherBase(initial), rampTime(seconds) {}

    void process(Buffer& out, float sampleRate);

    float step = 0.0f;
    float rampTime;
    float rampSamples = 0.0f;

private:
    friend class ParamSmootherBase;
    void recompute(float sampleRate);
    void onTargetTaken();
    void segment(float* out, int64_t n);
};

} // namespace Steinberg::Vst::AmbrelSynth
