#include "engine/Simd.h"
#include "voice/FastExp2.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

constexpr int kFrames = 512;  // one block at the synthesis rate

// The quadratic the oscillators and filters used before the quartic: 1.00172
// at a whole exponent, 1.99655 just below the next. Kept here only as the
// baseline of the comparison below.
inline simd::f4 quadraticExp2(simd::f4 x) {
    const __m128i i = _mm_cvttps_epi32(x);
    const simd::f4 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
    const simd::f4 m = simd::add(
        simd::mul(simd::add(simd::mul(f, simd::set1(0.337189436f)), simd::set1(0.657636285f)), f),
        simd::set1(1.00172472f));
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(m), _mm_slli_epi32(i, 23)));
}

// One block of exponents to increments, as the oscillator converts its pitch:
// scale x 2^(8 v), four at a time. The exponents sweep 0 .. 12 octaves.
template <simd::f4 (*Exp2)(simd::f4)>
void BM_Exp2Block(benchmark::State& state) {
    alignas(16) static float in[kFrames];
    alignas(16) static float out[kFrames];
    for (int i = 0; i < kFrames; ++i) in[i] = 12.0f * static_cast<float>(i) / kFrames + 0.001f;
    const simd::f4 scale = simd::set1(27.5f / 96000.0f);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; i += 4) simd::store(out + i, simd::mul(scale, Exp2(simd::load(in + i))));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["per_value"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("items = 512-value blocks");
}

simd::f4 quartic(simd::f4 x) { return fastExp2(x); }

// The quartic in use, against the quadratic it replaced, in the same run.
BENCHMARK_TEMPLATE(BM_Exp2Block, quartic)->Name("BM_FastExp2Block");
BENCHMARK_TEMPLATE(BM_Exp2Block, quadraticExp2)->Name("BM_FastExp2Block_Quadratic");

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
