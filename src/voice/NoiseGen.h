#pragma once

#include <cstddef>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Four interleaved 32-bit linear congruential sequences, one per lane of a
// 4-wide vector, stepped together: s = a x s + c (mod 2^32) with a different
// multiplier and increment in every lane. Each generate call performs
// count / 4 steps and writes four values per step, lane 0 first; when count is
// not a multiple of four, the last count % 4 entries are left untouched.
//
// The float outputs use only the low 23 bits of each state, as the mantissa
// of a float in [1, 2) or [2, 4): steps of 2^-23 in [0, 1), 2^-22 in [-1, 1).
class PRNG {
public:
    alignas(16) static constexpr uint32_t a[4] = {214013u, 17405u, 214013u, 69069u};
    alignas(16) static constexpr uint32_t c[4] = {2531011u, 10395331u, 13737667u, 1u};
    alignas(16) static constexpr uint32_t mantissa_mask[4] = {0x007FFFFFu, 0x007FFFFFu, 0x007FFFFFu, 0x007FFFFFu};
    alignas(16) static constexpr uint32_t f_one[4] = {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u};
    alignas(16) static constexpr uint32_t f_two[4] = {0x40000000u, 0x40000000u, 0x40000000u, 0x40000000u};

    // State (2, 1, 2, 1).
    PRNG() = default;

    // State (x + 1, x, x + 1, x).
    void seed(unsigned x);

    // The raw states after each step.
    void generate(unsigned* out, size_t count);
    // Uniform in [0, 1).
    void generate(float* out, size_t count);
    // Uniform in [-1, 1).
    void generate_bi(float* out, size_t count);

    alignas(16) uint32_t state[4] = {2u, 1u, 2u, 1u};
};

// White noise of a voice. It keeps no state of its own: every voice draws the
// next values from one generator, so different voices get different noise and
// the sequence is deterministic. That generator belongs to the engine, not to
// the process: each engine starts its own from (2, 1, 2, 1), so plug-in
// instances rendering on different audio threads never share it.
class NoiseGen {
public:
    explicit NoiseGen(PRNG& source) : prng(&source) {}

    // `count` fresh values in [-1, 1) from the shared generator.
    void fill(float* out, size_t count) { prng->generate_bi(out, count); }

    PRNG& source() const { return *prng; }

private:
    PRNG* prng;
};

} // namespace Steinberg::Vst::AmbrelSynth
