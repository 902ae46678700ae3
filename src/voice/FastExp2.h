#pragma once

// The fast power of two of the oscillators and the voice filters, for x >= 0:
// the fraction f of x goes through a quartic, and the integer part is added to
// the exponent field of the result. The quartic is the minimax fit of 2^f on
// [0, 1) in relative error with its ends held at 1 and 2, so the result is
// continuous across whole exponents (every A of the keyboard lands exactly)
// and reads within 3.5e-6 (0.006 cent) of 2^x everywhere. Its coefficients are
// all positive, which keeps the single-precision evaluation monotonic: it
// never falls as x rises, also across a whole exponent.

#include "engine/Simd.h"

#include <bit>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

namespace fastexp2 {
// 2^f ~ 1 + c1 f + c2 f^2 + c3 f^3 + c4 f^4 on [0, 1); the four sum to 1.
inline constexpr float kC1 = 0.693032146f;
inline constexpr float kC2 = 0.241379768f;
inline constexpr float kC3 = 0.0520323701f;
inline constexpr float kC4 = 0.0135557475f;
} // namespace fastexp2

inline float fastExp2(float x) {
    using namespace fastexp2;
    const int32_t i = static_cast<int32_t>(x);
    const float f = x - static_cast<float>(i);
    const float m = (((f * kC4 + kC3) * f + kC2) * f + kC1) * f + 1.0f;
    return std::bit_cast<float>(std::bit_cast<int32_t>(m) + (i << 23));
}

// Four values at once, with the same operations in the same order as the
// scalar version: both give the same bits.
inline simd::f4 fastExp2(simd::f4 x) {
    using namespace fastexp2;
    const __m128i i = _mm_cvttps_epi32(x);
    const simd::f4 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
    simd::f4 m = simd::add(simd::mul(f, simd::set1(kC4)), simd::set1(kC3));
    m = simd::add(simd::mul(m, f), simd::set1(kC2));
    m = simd::add(simd::mul(m, f), simd::set1(kC1));
    m = simd::add(simd::mul(m, f), simd::set1(1.0f));
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(m), _mm_slli_epi32(i, 23)));
}

} // namespace Steinberg::Vst::AmbrelSynth
