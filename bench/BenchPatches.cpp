#include "BenchPatches.h"

#include "params/ParamTables.h"

namespace Steinberg::Vst::AmbrelSynth::bench {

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

EngineRun::Caches::Caches(Patch patch, Effects effects)
    : synthesis(polySynthInfo()), performance(performanceInfo()) {
    if (patch == Patch::kHeavy) setHeavyPatch(synthesis);
    setEffects(performance, effects);
}

EngineRun::EngineRun(Patch patch, Effects effects)
    : caches(patch, effects), audio(caches.synthesis, caches.performance) {
    caches.synthesis.apply(audio.processor(0));
    caches.performance.apply(audio.processor(1));
    context.sampleRate = kHostRate;
    context.ppqPerSample = 120.0 / (60.0 * kHostRate);
}

void EngineRun::strike(int keys) {
    for (int k = 0; k < keys && k < 4; ++k)
        audio.receiveMidiNoteOn(static_cast<int64_t>(position), kKeys[k], kVelocity, 0);
}

void EngineRun::render() {
    float* outputs[2] = {leftOut, rightOut};
    audio.process(nullptr, outputs, kFrames, position, context);
    position += kFrames;
    context.ppqPosition += kFrames * context.ppqPerSample;
}

} // namespace Steinberg::Vst::AmbrelSynth::bench
