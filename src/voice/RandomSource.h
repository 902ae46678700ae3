#pragma once

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Uniform integers 0 .. 2^31 - 1, owned by each engine so that instances on
// different audio threads share nothing and a render is reproducible from
// activation. The sequence is that of the C library's additive-feedback
// generator with seed 1, so it matches the platform's rand() without srand.
class RandomSource {
public:
    static constexpr int32_t kMax = 0x7FFFFFFF;

    explicit RandomSource(uint32_t seed = 1) { reseed(seed); }

    void reseed(uint32_t seed) {
        int32_t r[34];
        r[0] = static_cast<int32_t>(seed == 0 ? 1 : seed);
        for (int i = 1; i < 31; ++i) {
            // 16807 x r mod (2^31 - 1), without overflow (Schrage's method).
            const int64_t hi = r[i - 1] / 127773;
            const int64_t lo = r[i - 1] % 127773;
            int64_t word = 16807 * lo - 2836 * hi;
            if (word < 0) word += 2147483647;
            r[i] = static_cast<int32_t>(word);
        }
        for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
        for (int i = 0; i < 34; ++i) state[i] = static_cast<uint32_t>(r[i]);
        index = 0;  // position 34 of the sequence, modulo the ring
        for (int i = 0; i < 310; ++i) step();
    }

    // The next value, 0 .. 2^31 - 1.
    int32_t next() { return static_cast<int32_t>(step() >> 1); }

private:
    uint32_t step() {
        const uint32_t v = state[(index + kRing - 31) % kRing] + state[(index + kRing - 3) % kRing];
        state[index] = v;
        index = (index + 1) % kRing;
        return v;
    }

    static constexpr uint32_t kRing = 34;
    uint32_t state[kRing];
    uint32_t index = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
