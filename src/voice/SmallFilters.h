#pragma once

// Three small filters used along the signal path: a one-pole DC blocker, a
// one-pole smoother and a two-pole resonant low-pass. Cutoffs are normalised
// frequencies, cycles per sample of the rate the filter runs at. Each setFc
// returns at once when the cutoff is the one already set, so callers may set
// it every block; the trigonometry runs only when it changes.

#include "engine/Simd.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Steinberg::Vst::AmbrelSynth {

// Magnitudes below this are set to zero by flushTiny.
inline constexpr float kFlushLevel = 1e-20f;

// Sets values smaller than 1e-20 in magnitude to zero and passes all others
// unchanged. A recursion that stores its state through this never decays into
// the subnormal range, whatever the floating-point mode of the caller; it
// compiles to a compare and a mask, without a branch.
inline float flushTiny(float x) { return std::fabs(x) < kFlushLevel ? 0.0f : x; }

// flushTiny for a recursion whose values are rarely that small: a branch,
// so that the value goes on along the recursion's chain of dependent
// operations without waiting for the test. Same results.
inline float flushRare(float x) {
    if (std::fabs(x) < kFlushLevel) [[unlikely]] {
        __asm__ volatile("");  // keeps the compiler from turning the branch back into a mask
        return 0.0f;
    }
    return x;
}

// min(|x|, m) for an m that is not NaN: a NaN x gives m (this is minss). A
// chain of these over the values a recursion flushes finds the smallest
// magnitude among them, NaNs (which flushTiny passes on) never counting.
inline float minMagnitude(float x, float m) {
    const float a = std::fabs(x);
    return a < m ? a : m;
}

// As minMagnitude, with exact zeros left out as NaNs are: flushTiny passes a
// zero unchanged, so a zero never calls for the flushed run.
inline float minNonzeroMagnitude(float x, float m) {
    const float a = std::fabs(x);
    return a < m && a != 0.0f ? a : m;
}

// The start of a minMagnitude chain.
inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// The flushes sit on a recursion's chain of dependent operations and lengthen
// it by a few cycles per flushed value. Where no value comes near the flush
// level they change nothing, so a block can run without them, provided that
// it runs again with them whenever some value did come near.
//
// run(std::false_type) runs the block in place without the flushes and
// returns the smallest magnitude among the values it would have flushed;
// run(std::true_type) runs it with them; restore() puts the state back to
// where it was before the first run. When that smallest magnitude is below the
// flush level (minMagnitude lets zeros count too, which keeps the check to one
// compare per value; minNonzeroMagnitude leaves them out, for a recursion
// whose values are often exactly zero), the input is put back from `saved`
// (one block of scratch, or null when the run does not read io) and the
// block runs again with the flushes.
// The result is the flushed recursion's, bit for bit, in every case.
// flushFirst skips the first attempt: the callers pass whether their state is
// near rest (silence, the end of a decay), where it would most likely be in
// vain.
template <class Run, class Restore>
void runWithoutFlushes(float* io, float* saved, int64_t count, bool flushFirst, Run run, Restore restore) {
    if (!flushFirst) {
        if (saved != nullptr) simd::copy(saved, io, count);
        if (run(std::false_type{}) >= kFlushLevel) return;
        if (saved != nullptr) simd::copy(io, saved, count);
        restore();
    }
    run(std::true_type{});
}

// The per-sample flush can leave a coupled state parked a little above its
// threshold (one part too small to move the next). The voice filters
// therefore put a whole state to rest at the end of a block once every part
// of it is below this level, some 240 dB down, so that silence in ends as
// exact silence out.
inline constexpr float kRestLevel = 1e-12f;

// First-order high-pass (DC blocker) with inverted sign:
// H(z) = -pole (1 - z^-1) / (1 - pole z^-1). Outputs 0 until a cutoff is set.
// The pole, t - sqrt(t^2 - 1) with t = 2 - cos(2 pi f), is worked out in
// double precision and rounded to a float once. (With t rounded to a float
// first, the voice's 10 Hz corner read 9.7 to 10.6 Hz at 88.2 and 96 kHz,
// 13.7 Hz at 176.4 kHz, and from 192 kHz on the pole came out as exactly 1:
// no high-pass at all.) Now a 10 Hz corner stays within 0.4 % of 10 Hz at
// every rate from 16 kHz to 3 MHz.
class Hpf1p {
public:
    virtual ~Hpf1p() = default;

    void setFc(float cutoff);
    // The pole for a normalised cutoff, before its rounding to a float.
    static double poleFor(double cutoff);
    // in == out is allowed.
    void process(const float* in, float* out, size_t count);

    // One sample of process on state kept by the caller: x1 the previous
    // input, y the previous output, which becomes the new one.
    static float step(float x, float p, float& x1, float& y) {
        // pole x (lastOutput - x + lastInput), with the input difference taken
        // first: a constant input then cancels exactly and the output decays
        // all the way to 0 instead of stalling where a step of y falls below
        // half a unit in the last place of x.
        y = flushRare(p * (y + (x1 - x)));
        x1 = x;
        return y;
    }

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

    // One sample of process on a state kept by the caller.
    static float step(float x, float c, float& s) {
        s = flushRare(s + (x - s) * c);
        return s;
    }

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

    // The coefficients and state of a run of process, in locals.
    struct Run {
        explicit Run(const Lpf2p& f) : b0(f.b0), b1(f.b1), a1(f.a1), a2(f.a2), z1(f.w1), z2(f.w2) {}
        float step(float x) {
            const float w = flushRare(x - a1 * z1 - a2 * z2);
            const float y = b0 * z2 + (b1 * z1 + b0 * w);
            z2 = z1;
            z1 = w;
            return y;
        }
        void storeInto(Lpf2p& f) const {
            f.w1 = z1;
            f.w2 = z2;
        }
        float b0, b1, a1, a2, z1, z2;
    };

    float normalisedCutoff = 0.0f;
    float w1 = 0.0f;
    float w2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// A DC blocker and a two-pole low-pass in series, in one pass: in through
// first, then second, into out (in == out is allowed). The two recursions'
// chains of dependent operations run side by side instead of one pass after
// the other; the results are those of first.process then second.process.
void processInSeries(Hpf1p& first, Lpf2p& second, const float* in, float* out, int count);
void processInSeries(Lpf2p& first, Hpf1p& second, const float* in, float* out, int count);

// Two one-pole recursions of a voice that ride along in its filter's
// per-sample loop instead of running in passes of their own: the DC blocker in
// front of the filter, and the smoother of the amplifier's modulation source,
// which has nothing to do with the audio. Their chains of dependent operations
// are short and independent of the filter's, so there they cost next to
// nothing. Both are required. The filter runs the audio through the DC
// blocker before its own recursion, exactly as Hpf1p::process would, and the
// smoother over smootherIn into smootherOut exactly as Lpf1p::process would.
struct FilterCompanions {
    Hpf1p* dcBlocker;
    Lpf1p* smoother;
    const float* smootherIn;
    float* smootherOut;
};

// A filter loop's stand-in when there are no companions.
struct NoCompanions {
    static float step(int64_t, float x) { return x; }
};

// The companions' state for one run of a filter loop, in locals.
struct CompanionRun {
    explicit CompanionRun(const FilterCompanions& c)
        : x1(c.dcBlocker->lastInput), y(c.dcBlocker->lastOutput), pole(c.dcBlocker->pole),
          s(c.smoother->state), coef(c.smoother->smoothingCoef), in(c.smootherIn), out(c.smootherOut) {}

    // Sample i: the smoother moves on, and the audio sample x comes back
    // through the DC blocker.
    float step(int64_t i, float x) {
        out[i] = Lpf1p::step(in[i], coef, s);
        return Hpf1p::step(x, pole, x1, y);
    }

    void storeInto(const FilterCompanions& c) const {
        c.dcBlocker->lastInput = x1;
        c.dcBlocker->lastOutput = y;
        c.smoother->state = s;
    }

    float x1, y, pole, s, coef;
    const float* in;
    float* out;
};

// Runs body(side, resetSide) with the companions' state in locals, stored back
// afterwards, or with the stand-in when there are no companions. resetSide()
// puts the locals back to the companions' state, for a block that runs again.
template <class Body>
void withCompanions(const FilterCompanions* companions, Body body) {
    if (companions != nullptr) {
        CompanionRun side(*companions);
        body(side, [&] { side = CompanionRun(*companions); });
        side.storeInto(*companions);
    } else {
        NoCompanions side;
        body(side, [] {});
    }
}

// A filter block with its companions (withCompanions) and without the flushes
// where it can (runWithoutFlushes): run(flush, side) runs the block,
// restoreState() puts the filter's own state back for a rerun (the companions'
// is put back here).
template <class Run, class RestoreState>
void runWithCompanions(float* io, float* saved, int64_t count, bool nearRest, const FilterCompanions* companions,
                       Run run, RestoreState restoreState) {
    withCompanions(companions, [&](auto& side, auto resetSide) {
        runWithoutFlushes(
            io, saved, count, nearRest, [&](auto flush) { return run(flush, side); },
            [&] {
                restoreState();
                resetSide();
            });
    });
}

} // namespace Steinberg::Vst::AmbrelSynth
