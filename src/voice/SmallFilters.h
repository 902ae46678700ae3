#pragma once

// Three small filters used along the signal path: a one-pole DC blocker, a
// one-pole smoother and a two-pole resonant low-pass. Cutoffs are normalised
// frequencies, cycles per sample of the rate the filter runs at. Each setFc
// returns at once when the cutoff is the one already set, so callers may set
// it every block; the trigonometry runs only when it changes.

#include <cmath>
#include <cstddef>

namespace Steinberg::Vst::AmbrelSynth {

// First-order high-pass (DC blocker) with inverted sign:
// H(z) = -pole (1 - z^-1) / (1 - pole z^-1). Outputs 0 until a cutoff is set.
class Hpf1p {
public:
    virtual ~Hpf1p() = default;

    void setFc(float cutoff);
    // in == out is allowed.
    void process(const float* in, float* out, size_t count);

    float normalisedCutoff = 0.0f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;
    float pole = 0.0f;
};

// First-order low-pass: state += (x - state) * smoothingCoef.
class Lpf1p {
public:
    void setFc(float cutoff);
    // in == out is allowed.
    void process(float* in, float* out, int count);

    float normalisedCutoff = 0.0f;
    float state = 0.0f;
    float smoothingCoef = 0.0f;
};

// Second-order low-pass from the bilinear transform (Butterworth at resonance
// 0, the damping term vanishing toward 1), in transposed form with two
// delayed internal values. A cutoff of 0 silences it. The resonance is taken
// only together with a new cutoff.
class Lpf2p {
public:
    void setFc(float cutoff, float resonance);
    // in == out is allowed.
    void process(const float* in, float* out, int count);

    float normalisedCutoff = 0.0f;
    float w1 = 0.0f;
    float w2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Sets values smaller than 1e-20 in magnitude to zero and passes all others
// unchanged. A recursion that stores its state through this never decays into
// the subnormal range, whatever the floating-point mode of the caller; it
// compiles to a compare and a mask, without a branch.
inline float flushTiny(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }

// The per-sample flush can leave a coupled state parked a little above its
// threshold (one part too small to move the next). The voice filters
// therefore put a whole state to rest at the end of a block once every part
// of it is below this level, some 240 dB down, so that silence in ends as
// exact silence out.
inline constexpr float kRestLevel = 1e-12f;

} // namespace Steinberg::Vst::AmbrelSynth
