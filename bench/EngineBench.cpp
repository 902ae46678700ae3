/*
 * Times the bare engine on consecutive blocks, built on freshly constructed parameter caches and
 * with no note struck, so it measures the engine's cost without notes. One engine and one context
 * live through the whole run.
 */
#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"
#include "params/ParamTables.h"

#include <benchmark/benchmark.h>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

// One internal block of the engine, as the component renders it: 256 frames
// into two aligned host-rate buffers.
void BM_EngineBlock(benchmark::State& state) {
    ParamCache synthesis(polySynthInfo());
    ParamCache performance(performanceInfo());
    PolySynthAudioEngine engine(synthesis, performance);
    alignas(16) static float left[PolySynthAudioEngine::kBlockSize];
    alignas(16) static float right[PolySynthAudioEngine::kBlockSize];
    float* outputs[2] = {left, right};
    Context context;
    uint64_t position = 0;
    for (auto _ : state) {
        engine.process(nullptr, outputs, PolySynthAudioEngine::kBlockSize, position, context);
        // The sample position and the musical position advance by the same 256 frames, so each
        // block continues where the last one ended instead of repeating the same moment.
        position += PolySynthAudioEngine::kBlockSize;
        context.ppqPosition += PolySynthAudioEngine::kBlockSize * context.ppqPerSample;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = 256-frame blocks");
}
BENCHMARK(BM_EngineBlock);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
