#pragma once

#include "engine/Buffer.h"

#include <bit>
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

    // Whether the next block would be `current` in every sample and leave the
    // smoother as it is (apart from taking the rate): nothing pending, and
    // the value on its target to the bit.
    bool isHolding() const {
        return pendingOffset < 0 && current == target &&
               std::bit_cast<uint32_t>(current) == std::bit_cast<uint32_t>(target);
    }

    float lastSampleRate = 0.0f;
    float current;
    float target;
    float nextTarget;
    int32_t pendingOffset = -1;
    float jumpValue = 0.0f;
    bool jump = false;
    float epsilon = 1e-6f;

protected:
    // The samples before the pending offset, then the switch to the new target,
    // then the rest of the block; out null moves on without writing.
    template <typename Law>
    void render(Law& law, float* out, int64_t n, float sampleRate);
};

// Exponential approach: a one-pole low-pass with time constant timeConstant.
class ParamSmoother : public ParamSmootherBase {
public:
    explicit ParamSmoother(float initial, float seconds = 0.002f) : ParamSmootherBase(initial), timeConstant(seconds) {}

    void process(Buffer& out, float sampleRate);
    // Moves on by n samples exactly as process would, without writing them.
    void skip(int64_t n, float sampleRate);

    float coefficient = 0.0f;
    float timeConstant;

private:
    friend class ParamSmootherBase;
    void recompute(float sampleRate);
    void onTargetTaken() {}
    template <bool kWrite>
    void segment(float* out, int64_t n);
};

// Linear ramp that covers any distance in rampTime, then holds the target exactly.
class ParamSmootherLinear : public ParamSmootherBase {
public:
    explicit ParamSmootherLinear(float initial, float seconds = 0.01f) : ParamSmootherBase(initial), rampTime(seconds) {}

    void process(Buffer& out, float sampleRate);
    // Moves on by n samples exactly as process would, without writing them.
    void skip(int64_t n, float sampleRate);

    float step = 0.0f;
    float rampTime;
    float rampSamples = 0.0f;

private:
    friend class ParamSmootherBase;
    void recompute(float sampleRate);
    void onTargetTaken();
    template <bool kWrite>
    void segment(float* out, int64_t n);
};

// One smoothed control value and the block it renders into, for owners that
// keep the block from one call to the next (nothing else writes it). A block
// that would repeat the last one, a constant written by a holding smoother
// that has not moved since, is not written again.
template <typename Smoother>
struct SmoothedSignal {
    SmoothedSignal(const BufferBase::Info& kind, float initial, float seconds)
        : smoother(initial, seconds), buffer(kind) {}

    // reuse false writes every block, as the reference the tests compare with.
    void render(float sampleRate, bool reuse = true) {
        // heldBits came from a holding smoother, so it is no NaN, and current
        // and target with these bits are equal: the smoother still holds.
        if (reuse && heldBlock && smoother.pendingOffset < 0 &&
            std::bit_cast<uint32_t>(smoother.current) == heldBits &&
            std::bit_cast<uint32_t>(smoother.target) == heldBits) {
            // All that process would change is the rate it remembers.
            if (sampleRate != smoother.lastSampleRate) smoother.skip(buffer.frames(), sampleRate);
            return;
        }
        const bool holding = smoother.isHolding();
        smoother.process(buffer, sampleRate);
        heldBlock = holding;
        heldBits = std::bit_cast<uint32_t>(smoother.current);
    }
    void setTarget(float value) { smoother.setTarget(value, 0); }
    // Whether the block rendered last holds one value in every sample.
    bool holdsConstantBlock() const { return heldBlock; }
    const float* data() const { return buffer.data(); }
    float operator[](int64_t i) const { return buffer[i]; }

    Smoother smoother;
    Buffer buffer;

private:
    bool heldBlock = false;  // the buffer holds heldBits in every sample
    uint32_t heldBits = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
