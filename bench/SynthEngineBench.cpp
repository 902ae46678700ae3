// The whole engine for one 256-frame host block at 48 kHz with four voices
// sustained: the default patch (its effects at their cheapest: chorus and
// delay running at mix 0) and a heavy one (SVF II at 24 dB/octave, hard sync
// and pulse width modulated, noise in the mix, every envelope and LFO moving,
// chorus and delay mixed in); and the default patch with each modulation
// effect and the delay mixed in. Counters: "realtime" is seconds of audio per CPU second, and
// "time_per_voice_sample" the block's time over its 4 x 512 voice samples.

#include "engine/DenormalGuard.h"
#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/PolySynth.h"

#include <benchmark/benchmark.h>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

constexpr double kHostRate = 48000.0;
constexpr int kFrames = PolySynthAudioEngine::kBlockSize;

void setHeavyPatch(ParamCache& c) {
    const auto set = [&](const char* module, const char* name, float v) {
        const auto& m = polySynthInfo()[module];
        c.setFloat(m.id, m[name].id, v);
    };
    const auto setInt = [&](const char* module, const char* name, int v) {
        const auto& m = polySynthInfo()[module];
        c.setInt(m.id, m[name].id, v);
    };
    setInt("VCF", "Type", 1);
    setInt("VCF", "Slope", 1);
    set("VCF", "Resonance", 0.7f);
    set("VCF", "EG 2", 0.4f);
    set("VCF", "Modulation Mod", 0.3f);
    setInt("VCO 1", "PulseWidth Mod Source", 1);
    set("VCO 1", "PulseWidth Mod", 0.7f);
    set("VCO 1", "Waveform", 0.5f);
    setInt("VCO 2", "Sync Detune Mod Source", 2);
    set("VCO 2", "Sync Detune Mod", 0.2f);
    setInt("VCO 2", "PulseWidth Mod Source", 4);
    set("VCO 2", "PulseWidth Mod", 0.5f);
    set("MIX", "Noise", 0.3f);
    set("MIX", "Mix/Ring", 0.3f);
    set("PITCH", "Modulation Mod", 0.2f);
    set("VCA", "Modulation Mod", 0.4f);
    setInt("LFO 2", "Waveform", 5);
    set("LFO 1", "Rate", 0.7f);
    for (const char* eg : {"EG 1", "EG 2", "EG 3"}) {
        set(eg, "Attack", 0.3f);
        set(eg, "Decay", 0.6f);
        set(eg, "Sustain", 0.4f);
    }
}

enum class Effects { kCheapest, kChorus, kPhaser };

void setEffects(ParamCache& c, Effects effects) {
    if (effects == Effects::kCheapest) return;
    const auto& info = performanceInfo();
    const auto& fx = info["Mod FX"];
    const auto& delay = info["Delay"];
    c.setInt(fx.id, fx["Mode"].id, effects == Effects::kPhaser ? 1 : 0);
    c.setFloat(fx.id, fx["Mix|Resonance"].id, 0.6f);
    c.setFloat(fx.id, fx["Depth"].id, 0.7f);
    c.setFloat(delay.id, delay["Mix"].id, 0.4f);
    c.setFloat(delay.id, delay["Feedback"].id, 0.6f);
    c.setFloat(delay.id, delay["Time L"].id, 0.3f);
    c.setFloat(delay.id, delay["Time R"].id, 0.45f);
}

void renderEngine(benchmark::State& state, bool heavy, Effects effects) {
    DenormalGuard denormals;  // as the component renders
    ParamCache synthesis(polySynthInfo());
    ParamCache performance(performanceInfo());
    if (heavy) setHeavyPatch(synthesis);
    setEffects(performance, effects);
    PolySynthAudioEngine engine(synthesis, performance);
    synthesis.apply(engine.processor(kSynthesisProcessorId));
    performance.apply(engine.processor(kPerformanceProcessorId));
    alignas(16) static float left[kFrames];
    alignas(16) static float right[kFrames];
    float* outputs[2] = {left, right};
    Context context;
    context.sampleRate = kHostRate;
    context.ppqPerSample = 120.0 / (60.0 * kHostRate);
    uint64_t position = 0;
    const int keys[4] = {48, 55, 60, 64};
    int blocks = 0;
    for (auto _ : state) {
        // Every two seconds the four keys are struck again, so that the
        // envelopes keep moving.
        if (blocks % 375 == 0)
            for (int k : keys) engine.receiveMidiNoteOn(static_cast<int64_t>(position), k, 100, 0);
        engine.process(nullptr, outputs, kFrames, position, context);
        position += kFrames;
        context.ppqPosition += kFrames * context.ppqPerSample;
        ++blocks;
        benchmark::DoNotOptimize(left);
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
// decimator and output stage around them.
void renderVoicesAlone(benchmark::State& state, bool heavy) {
    DenormalGuard denormals;
    ParamCache synthesis(polySynthInfo());
    ParamCache performance(performanceInfo());
    if (heavy) setHeavyPatch(synthesis);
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
        synth.voiceAllocator().process(out, context);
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
BENCHMARK(BM_EngineDefaultPatch);
BENCHMARK(BM_EngineDefaultPatchChorusDelay);
BENCHMARK(BM_EngineDefaultPatchPhaserDelay);
BENCHMARK(BM_VoicesAloneDefaultPatch);
BENCHMARK(BM_EngineHeavyPatch);
BENCHMARK(BM_VoicesAloneHeavyPatch);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
