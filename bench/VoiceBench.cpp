// One voice rendering one 512-sample block at 96 kHz (the synthesis rate of a
// 48 kHz host) for each filter type and slope, with hard sync and pulse-width
// modulation moving and noise in the mix. items_per_second is samples per
// second of one voice, so 1e9 / items_per_second is ns per sample per voice.

#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/SharedControlSignals.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"
#include "voice/Voice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

void BM_VoiceBlock(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int slope = static_cast<int>(state.range(1));
    alignas(16) static float pool[32768];
    BufferStack stack(pool, 32768, 256);
    const BufferBase::Info kind{&stack, 512, 2};
    ParamCache cache(polySynthInfo());
    RandomSource random;
    PRNG prng;
    auto signals = std::make_unique<SharedControlSignals>(kind);
    auto voice = std::make_unique<Voice>(VoiceResources{*signals, cache, random, prng});

    cache.setInt(param::vcf::type, type);
    cache.setInt(param::vco1::pulseWidthModSource, 1);  // VCO 1 pulse width from LFO 1
    cache.setInt(param::vco2::syncDetuneModSource, 2);  // VCO 2 sync detune from LFO 2
    cache.setFloat(param::vco1::waveform, 0.5f);
    cache.setFloat(param::vco2::waveform, 0.5f);
    cache.setFloat(param::vco2::subOsc, 0.5f);
    for (EG* eg : {&voice->eg1, &voice->eg2, &voice->eg3}) {
        eg->setAttack(0.2);
        eg->setDecay(0.6);
        eg->setRelease(0.3);
        eg->setSustain(0.6f);
    }
    voice->lfo1.rate = 0.7f;
    voice->lfo2.rate = 0.4f;
    voice->lfo2.waveform = 5;
    voice->filter.setSlope(slope);
    voice->filterSvf2.setSlope(slope);
    voice->filter.setResonance(0.6f);
    voice->filterSvf2.setResonance(0.6f);
    signals->vco1PulseWidthMod.setTarget(0.8f);
    signals->vco2SyncDetuneMod.setTarget(0.15f);
    signals->noiseGain.setTarget(0.3f);
    signals->cutoffEnvAmount.setTarget(0.4f);
    signals->cutoffModAmount.setTarget(0.2f);
    signals->vcaModAmount.setTarget(0.3f);
    voice->noteOn(57, 0.9f, 0.0f, -1.0f, 0);

    Context ctx;
    ctx.sampleRate = 96000.0;
    ctx.ppqPerSample = 120.0 / (60.0 * 96000.0);
    // The shared signals are rendered once per block for all voices; they are
    // settled here and left out of the voice's time.
    for (int i = 0; i < 40; ++i) signals->render(96000.0f);
    for (auto _ : state) {
        Buffer out(kind);
        voice->update(out, ctx);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_VoiceBlock)
    ->ArgNames({"type", "slope"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 1});

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
