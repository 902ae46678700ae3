/*
 * Times a two-to-one downsampler on the same sine block in each iteration, with one decimator kept
 * across all of them.
 */
#include "engine/Downsamplerx2.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

// One engine block: 512 samples at twice the host rate down to 256.
void BM_DecimatorBlock(benchmark::State& state) {
    alignas(16) static float input[512];
    alignas(16) static float output[256];
    // At 0.05 radians per sample a period lasts about 126 samples, so the input holds about four.
    for (int i = 0; i < 512; ++i) input[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    Downsamplerx2 decimator;
    for (auto _ : state) {
        decimator.process(input, output, 256);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = 256-frame blocks");
}
BENCHMARK(BM_DecimatorBlock);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
