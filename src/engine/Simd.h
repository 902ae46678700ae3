#pragma once

// The four-wide vector helpers every block of the signal path uses. x86_64
// always has SSE2, so these map straight onto SSE instructions.

#include <xmmintrin.h>
#include <emmintrin.h>

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth::simd {

using f4 = __m128;

inline f4 load(const float* p) { return _mm_load_ps(p); }     // 16-byte aligned
inline f4 loadu(const float* p) { return _mm_loadu_ps(p); }   // any alignment
inline void store(float* p, f4 v) { _mm_store_ps(p, v); }
inline void storeu(float* p, f4 v) { _mm_storeu_ps(p, v); }
inline f4 set1(float x) { return _mm_set1_ps(x); }
inline f4 zero() { return _mm_setzero_ps(); }
inline f4 add(f4 a, f4 b) { return _mm_add_ps(a, b); }
inline f4 sub(f4 a, f4 b) { return _mm_sub_ps(a, b); }
inline f4 mul(f4 a, f4 b) { return _mm_mul_ps(a, b); }
inline f4 div(f4 a, f4 b) { return _mm_div_ps(a, b); }
inline f4 min(f4 a, f4 b) { return _mm_min_ps(a, b); }
inline f4 max(f4 a, f4 b) { return _mm_max_ps(a, b); }
inline f4 abs(f4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
inline f4 signOf(f4 a) { return _mm_and_ps(_mm_set1_ps(-0.0f), a); }
inline f4 orBits(f4 a, f4 b) { return _mm_or_ps(a, b); }
inline f4 andBits(f4 a, f4 b) { return _mm_and_ps(a, b); }
inline f4 cmpgt(f4 a, f4 b) { return _mm_cmpgt_ps(a, b); }
inline f4 cmplt(f4 a, f4 b) { return _mm_cmplt_ps(a, b); }
inline f4 cmpge(f4 a, f4 b) { return _mm_cmpge_ps(a, b); }
// Per lane: float(double(a) * b), the product formed in double precision.
inline f4 mulInDouble(f4 a, double b) {
    const __m128d f = _mm_set1_pd(b);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(a), f);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), f);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}
// Four lanes in double precision, two per SSE register: what a scalar
// float(double(x) ...) computes, lane by lane.
struct d4 {
    __m128d lo, hi;
};
inline d4 toDouble(f4 x) { return {_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x))}; }
inline f4 toFloat(d4 x) { return _mm_movelh_ps(_mm_cvtpd_ps(x.lo), _mm_cvtpd_ps(x.hi)); }
inline d4 add(d4 a, d4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline d4 sub(d4 a, d4 b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline d4 mul(d4 a, d4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline d4 mul(d4 a, double b) { return mul(a, d4{_mm_set1_pd(b), _mm_set1_pd(b)}); }

// Per lane: mask ? a : b.
inline f4 select(f4 mask, f4 a, f4 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Element-wise loops over n floats, n a multiple of 4, all pointers aligned.
inline void addInto(float* dst, const float* src, int64_t n) {
    for (int64_t i = 0; i < n; i += 4) store(dst + i, add(load(dst + i), load(src + i)));
}
inline void scaleInPlace(float* dst, float gain, int64_t n) {
    const f4 g = set1(gain);
    for (int64_t i = 0; i < n; i += 4) store(dst + i, mul(load(dst + i), g));
}
inline void copy(float* dst, const float* src, int64_t n) {
    for (int64_t i = 0; i < n; i += 4) store(dst + i, load(src + i));
}
// Whether same(x, y) holds for every group of four x of p and y of q at the
// same place, from `from` to n (same gives a mask of 0 or ~0 per element),
// taken four groups at a time with one test for the four.
template <class Same>
inline bool allGroups(const float* p, const float* q, int64_t from, int64_t n, Same same) {
    const auto at = [&](int64_t i) { return same(load(p + i), load(q + i)); };
    int64_t i = from;
    for (; i + 16 <= n; i += 16) {
        const __m128i all = _mm_and_si128(_mm_and_si128(at(i), at(i + 4)), _mm_and_si128(at(i + 8), at(i + 12)));
        if (_mm_movemask_epi8(all) != 0xFFFF) return false;
    }
    for (; i < n; i += 4) {
        if (_mm_movemask_epi8(at(i)) != 0xFFFF) return false;
    }
    return true;
}
// Whether every group of four equals the first, element by element (0 and
// -0 alike; a NaN equals nothing). An element-wise function of such a block
// is its value for the first group, repeated.
inline bool repeatsFirst(const float* p, int64_t n) {
    const f4 first = load(p);
    return allGroups(p, p, 4, n, [first](f4 x, f4) { return _mm_castps_si128(_mm_cmpeq_ps(x, first)); });
}
// Whether every element has the bits of the first (a NaN repeats too, and
// 0 and -0 differ): a block of such values is its first value, repeated,
// under any operation.
inline bool repeatsFirstBits(const float* p, int64_t n) {
    const __m128i first = _mm_set1_epi32(_mm_cvtsi128_si32(_mm_castps_si128(_mm_load_ss(p))));
    return allGroups(p, p, 0, n, [first](f4 x, f4) { return _mm_cmpeq_epi32(_mm_castps_si128(x), first); });
}
// A row of four-wide vectors: vector i at p + step x i, step 4 for a row that
// moves, 0 for one vector that holds for the whole row.
struct Row {
    const float* p;
    int64_t step;
    f4 at(int64_t i) const { return load(p + step * i); }
};
inline void fill(float* dst, float value, int64_t n) {
    const f4 v = set1(value);
    for (int64_t i = 0; i < n; i += 4) store(dst + i, v);
}

} // namespace Steinberg::Vst::AmbrelSynth::simd
