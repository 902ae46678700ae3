#pragma once

// Tests for exact silence, which the stages of the signal path use to skip
// work that would give +0 anyway.

#include <emmintrin.h>

#include <bit>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth::silence {

// Whether every one of count floats is +0, bit for bit (-0 is not).
inline bool allPositiveZero(const float* x, int64_t count) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
        b = _mm_or_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4)));
    }
    for (; i + 4 <= count; i += 4) a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
    uint32_t rest = 0;
    for (; i < count; ++i) rest |= std::bit_cast<uint32_t>(x[i]);
    a = _mm_or_si128(a, b);
    return rest == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xffff;
}

} // namespace Steinberg::Vst::AmbrelSynth::silence
