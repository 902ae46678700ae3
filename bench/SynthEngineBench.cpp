// The whole engine for one 256-frame host block at 48 kHz with four voices
// sustained: the default patch (its effects at their cheapest: chorus and
// delay running at mix 0) and the heavy one (see BenchPatches.h); and the
// default patch with each modulation effect and the delay mixed in.
// Counters: "realtime" is seconds of audio per CPU second, and
// "time_per_voice_sample" the block's time over its 4 x 512 voice samples.

#include "BenchPatches.h"
#include "engine/DenormalGuard.h"
#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/PolySynth.h"

#include <benchmark/benchmark.h>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

using bench::Effects;
using bench::kFrames;
using bench::kHostRate;
using bench::Patch;

void renderEngine(benchmark::State& state, bool heavy, Effects effects) {
    DenormalGuard denormals;  // as the component renders
    bench::EngineRun run(heavy ? Patch::kHeavy : Patch::kDefault, effects);
    int blocks = 0;
    for (auto _ : state) {
        // Every two seconds the four keys are struck again, so that the
        // envelopes keep moving.
        if (blocks % 375 == 0) run.strike();
        run.render();
        ++blocks;
        benchmark::DoNotOptimize(run.left());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate, benchmark::Counter::kIsRate);
    state.counters["time_per_voice_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 4 * 2 * kFrames,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// The baseline: the same four voices rendered and summed by the voice
// allocator alone, without the shared signals, level, meter, soft clip,
// decimator and output stage around them. inLanes false renders them one at
// a time instead (Voice::update, summed as the allocator sums), the code the
// lanes reproduce, so that the ratio of the two is taken in one run.
void renderVoicesAlone(benchmark::State& state, bool heavy, bool inLanes = true) {
    DenormalGuard denormals;
    ParamCache synthesis(polySynthInfo());
    ParamCache performance(performanceInfo());
    if (heavy) bench::setHeavyPatch(synthesis);
    PolySynthAudioEngine engine(synthesis, performance);
    synthesis.apply(engine.processor(kSynthesisProcessorId));
    performance.apply(engine.processor(kPerformanceProcessorId));
    PolySynth& synth = *engine.polySynth();
    Context context;
    context.sampleRate = 2 * kHostRate;
    context.ppqPerSample = 120.0 / (60.0 * 2 * kHostRate);
    for (int i = 0; i < 40; ++i) synth.controlSignals().render(static_cast<float>(context.sampleRate));
    const int keys[4] = {48, 55, 60, 64};
    int blocks = 0;
    for (auto _ : state) {
        if (blocks % 375 == 0)
            for (int k : keys) synth.noteOn(k, 100.0f / 127.0f, 0);
        Buffer out(engine.oversampledKind);
        VoiceAllocator& voices = synth.voiceAllocator();
        if (inLanes) {
            voices.process(out, context);
        } else {
            Buffer single(engine.oversampledKind);
            voices.voice(0).update(out, context);
            for (int v = 1; v < voices.voiceCount(); ++v) {
                voices.voice(v).update(single, context);
                out += single;
            }
        }
        ++blocks;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 4 * 2 * kFrames,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_EngineDefaultPatch(benchmark::State& state) { renderEngine(state, false, Effects::kCheapest); }
void BM_EngineDefaultPatchChorusDelay(benchmark::State& state) { renderEngine(state, false, Effects::kChorus); }
void BM_EngineDefaultPatchPhaserDelay(benchmark::State& state) { renderEngine(state, false, Effects::kPhaser); }
void BM_EngineHeavyPatch(benchmark::State& state) { renderEngine(state, true, Effects::kChorus); }
void BM_VoicesAloneDefaultPatch(benchmark::State& state) { renderVoicesAlone(state, false); }
void BM_VoicesAloneHeavyPatch(benchmark::State& state) { renderVoicesAlone(state, true); }
void BM_VoicesOneAtATimeDefaultPatch(benchmark::State& state) { renderVoicesAlone(state, false, false); }
void BM_VoicesOneAtATimeHeavyPatch(benchmark::State& state) { renderVoicesAlone(state, true, false); }
BENCHMARK(BM_EngineDefaultPatch);
BENCHMARK(BM_EngineDefaultPatchChorusDelay);
BENCHMARK(BM_EngineDefaultPatchPhaserDelay);
BENCHMARK(BM_VoicesAloneDefaultPatch);
BENCHMARK(BM_EngineHeavyPatch);
BENCHMARK(BM_VoicesAloneHeavyPatch);
BENCHMARK(BM_VoicesOneAtATimeDefaultPatch);
BENCHMARK(BM_VoicesOneAtATimeHeavyPatch);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
