#pragma once

// The fast power of two of the oscillators and the voice filters, for x >= 0:
// a quadratic for the fraction, and the integer part added to the exponent
// field. It reads at most 0.17 % high.

#include "engine/Simd.h"

#include <bit>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

inline float fastExp2(float x) {
    const int32_t i = static_cast<int32_t>(x);
    const float f = x - static_cast<float>(i);
    const float m = (f * 0.337189436f + 0.657636285f) * f + 1.00172472f;
    return std::bit_cast<float>(std::bit_cast<int32_t>(m) + (i << 23));
}

// Four values at once.
inline simd::f4 fastExp2(simd::f4 x) {
    const __m128i i = _mm_cvttps_epi32(x);
    const simd::f4 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
    const simd::f4 m = simd::add(
        simd::mul(simd::add(simd::mul(f, simd::set1(0.337189436f)), simd::set1(0.657636285f)), f),
        simd::set1(1.00172472f));
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(m), _mm_slli_epi32(i, 23)));
}

} // namespace Steinberg::Vst::AmbrelSynth
