#include "voice/NoiseGen.h"

#include <emmintrin.h>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
__m128i loadLanes(const uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Lane-wise 32 x 32 -> low 32 bits with SSE2 only: two 32 x 32 -> 64-bit
// multiplies, one for the even lanes and one for the odd lanes, interleaved
// back together.
__m128i mulLow32(__m128i x, __m128i y) {
    const __m128i even = _mm_mul_epu32(x, y);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(y, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// k steps of a lane's sequence at once: s -> a^k s + c (1 + a + ... + a^(k-1)),
// all mod 2^32, exactly what k single steps give.
struct Jump {
    alignas(16) uint32_t a[4];
    alignas(16) uint32_t c[4];
};
constexpr Jump jumpOf(int k) {
    Jump j{};
    for (int lane = 0; lane < 4; ++lane) {
        uint32_t ak = 1u, ck = 0u;
        for (int step = 0; step < k; ++step) {
            ck = PRNG::a[lane] * ck + PRNG::c[lane];
            ak *= PRNG::a[lane];
        }
        j.a[lane] = ak;
        j.c[lane] = ck;
    }
    return j;
}
constexpr Jump kJump[4] = {jumpOf(1), jumpOf(2), jumpOf(3), jumpOf(4)};

// count / 4 steps of all four sequences; `write` stores one step's four states.
// Four steps at a time are each taken straight from the state before them, so
// that one multiply, not four, lies between one group's state and the next.
template <typename Write>
void run(uint32_t* state, size_t count, Write write) {
    const auto step = [](const Jump& j, __m128i s) {
        return _mm_add_epi32(mulLow32(loadLanes(j.a), s), loadLanes(j.c));
    };
    __m128i s = loadLanes(state);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        write(i, step(kJump[0], s));
        write(i + 4, step(kJump[1], s));
        write(i + 8, step(kJump[2], s));
        s = step(kJump[3], s);
        write(i + 12, s);
    }
    for (; i + 4 <= count; i += 4) {
        s = step(kJump[0], s);
        write(i, s);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(state), s);
}

// The low 23 bits of each state as the mantissa of a float with the exponent
// bits `exponent`, minus `offset`.
void runFloat(uint32_t* state, float* out, size_t count, const uint32_t* exponent, float offset) {
    const __m128i mask = loadLanes(PRNG::mantissa_mask);
    const __m128i bits = loadLanes(exponent);
    const __m128 shift = _mm_set1_ps(offset);
    run(state, count, [&](size_t i, __m128i s) {
        const __m128 x = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(s, mask), bits));
        _mm_storeu_ps(out + i, _mm_sub_ps(x, shift));
    });
}
} // namespace

void PRNG::seed(unsigned x) {
    state[0] = x + 1u;
    state[1] = x;
    state[2] = x + 1u;
    state[3] = x;
}

void PRNG::generate(unsigned* out, size_t count) {
    run(state, count, [out](size_t i, __m128i s) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), s); });
}

void PRNG::generate(float* out, size_t count) { runFloat(state, out, count, f_one, 1.0f); }

void PRNG::generate_bi(float* out, size_t count) { runFloat(state, out, count, f_two, 3.0f); }

} // namespace Steinberg::Vst::AmbrelSynth
