#include "voice/LadderVCF.h"

#include "voice/SmallFilters.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {

// The ladder runs in chunks of this many samples, so that the values that do
// not depend on its state fit in arrays on the stack.
constexpr size_t kChunk = 64;

struct LadderState {
    float a, b, c, d;
};

// What the recursion reads per sample that depends only on the gain and the
// feedback, and the input.
struct LadderChunk {
    alignas(16) float G[kChunk];        // g / (g + 2)
    alignas(16) float G4[kChunk];       // G^4
    alignas(16) float divisor[kChunk];  // G^4 k + 1
    alignas(16) float x[kChunk];        // the input, kept for a second run
};

// Runs n samples of the recursion from the chunk's values, writing the
// output before the division by the drive; `first` is the chunk's first
// sample in the block (the side's index). Returns the smallest magnitude of
// the unflushed states (see runWithoutFlushes).
template <bool kFlush, class Side>
float runLadder(const LadderChunk& p, float k, float q, float* out, size_t n, int64_t first, LadderState& state,
                Side& side) {
    float a = state.a, b = state.b, c = state.c, d = state.d;
    float m = kUnbounded;
    for (size_t i = 0; i < n; ++i) {
        const float G = p.G[i];
        const float r = 1.0f - 2.0f * G;
        const float u = side.step(first + static_cast<int64_t>(i), p.x[i]) * q;
        const float S = ((((a - b - G * a) * G + (b - c)) * G + (c - d)) * G + d) * 2.0f + u * p.G4[i];
        const float v = u - k * S / p.divisor[i];
        const float v2 = v * v;
        const float sat = v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
        float a1 = sat * G + r * a;
        if constexpr (kFlush) a1 = flushTiny(a1);
        float b1 = (a + a1) * G + r * b;
        if constexpr (kFlush) b1 = flushTiny(b1);
        float c1 = (b + b1) * G + r * c;
        if constexpr (kFlush) c1 = flushTiny(c1);
        float d1 = (c + c1) * G + r * d;
        if constexpr (kFlush) d1 = flushTiny(d1);
        if constexpr (!kFlush) m = minMagnitude(a1, minMagnitude(b1, minMagnitude(c1, minMagnitude(d1, m))));
        out[i] = d + d1;
        a = a1;
        b = b1;
        c = c1;
        d = d1;
    }
    state = {a, b, c, d};
    return m;
}

// One chunk: the values that do not depend on the state first, then the
// recursion, without the flushes where they change nothing.
template <class Side, class Restart>
void runChunk(const float* gain, const float* input, float* output, size_t n, int64_t first, float k, float q,
              LadderState& z, Side& side, Restart restartSide) {
    LadderChunk p;
    for (size_t i = 0; i < n; ++i) {
        const float G = gain[i] / (gain[i] + 2.0f);
        const float G2 = G * G;
        const float G4 = G2 * G2;
        p.G[i] = G;
        p.G4[i] = G4;
        p.divisor[i] = G4 * k + 1.0f;
        p.x[i] = input[i];
    }
    const LadderState from = z;
    const bool nearRest =
        minMagnitude(z.a, minMagnitude(z.b, minMagnitude(z.c, minMagnitude(z.d, kUnbounded)))) < kRestLevel;
    // The input was read into the chunk, so a second run needs nothing put back.
    runWithoutFlushes(
        output, nullptr, static_cast<int64_t>(n), nearRest,
        [&](auto flush) { return runLadder<flush.value>(p, k, q, output, n, first, z, side); },
        [&] {
            z = from;
            restartSide();
        });
    for (size_t i = 0; i < n; ++i) output[i] = output[i] / q;
}

} // namespace

// Each stage after the first is a bilinear one-pole with coefficient
// G = g' / (1 + g'), g' = g / 2; the first stage takes only the current
// saturated input, and the output sums the last stage's old and new values,
// so the chain has unity gain at DC without feedback. S is the part of that
// output already known before the current input, which lets the feedback be
// solved for the current sample.
//
// Everything that depends only on the gain and the input is formed for a
// chunk before the recursion runs over it.
void LadderVCF::process_nonLinear(const float* gain, float feedback, const float* input, float* output,
                                  size_t count, const FilterCompanions* companions) {
    const float k = feedback;
    const float q = drive;
    LadderState z{s0, s1, s2, s3};
    for (size_t start = 0; start < count; start += kChunk) {
        const size_t n = count - start < kChunk ? count - start : kChunk;
        const int64_t first = static_cast<int64_t>(start);
        withCompanions(companions, [&](auto& side, auto resetSide) {
            runChunk(gain + start, input + start, output + start, n, first, k, q, z, side, resetSide);
        });
    }
    if (std::fabs(z.a) < kRestLevel && std::fabs(z.b) < kRestLevel && std::fabs(z.c) < kRestLevel &&
        std::fabs(z.d) < kRestLevel)
        z = {0.0f, 0.0f, 0.0f, 0.0f};
    s0 = z.a;
    s1 = z.b;
    s2 = z.c;
    s3 = z.d;
}

} // namespace Steinberg::Vst::AmbrelSynth
