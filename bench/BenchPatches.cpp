/*
 * Fills two parameter caches from a patch and an effects choice, builds an engine on them and
 * plays it block by block. The constructor applies both caches to the engine's processors before
 * the first block. After that, strike and render share one running sample position, which render
 * moves on, so notes struck between two calls fall at the start of the block rendered next.
 */
#include "BenchPatches.h"

#include "params/ParamRows.h"
#include "params/ParamTables.h"

#include <array>

namespace Steinberg::Vst::AmbrelSynth::bench {

void setHeavyPatch(ParamCache& c) {
    c.setInt(param::vcf::type, 1);   // "SVF II"
    c.setInt(param::vcf::slope, 1);  // "24dB/Oct"
    c.setFloat(param::vcf::resonance, 0.7f);
    c.setFloat(param::vcf::eg2, 0.4f);
    c.setFloat(param::vcf::modulationMod, 0.3f);
    c.setInt(param::vco1::pulseWidthModSource, 1);  // "LFO1"
    c.setFloat(param::vco1::pulseWidthMod, 0.7f);
    c.setFloat(param::vco1::waveform, 0.5f);
    c.setInt(param::vco2::syncDetuneModSource, 2);  // "LFO2"
    c.setFloat(param::vco2::syncDetuneMod, 0.2f);
    c.setInt(param::vco2::pulseWidthModSource, 4);  // "EG2"
    c.setFloat(param::vco2::pulseWidthMod, 0.5f);
    c.setFloat(param::mix::noise, 0.3f);
    c.setFloat(param::mix::mixRing, 0.3f);
    c.setFloat(param::pitch::modulationMod, 0.2f);
    c.setFloat(param::vca::modulationMod, 0.4f);
    c.setInt(param::lfo2::waveform, 5);  // "Sine"
    c.setFloat(param::lfo1::rate, 0.7f);
    // All three envelopes get the same attack, decay and sustain; the index order below must match
    // the order in these arrays.
    for (const auto& eg : {std::array{param::eg1::attack, param::eg1::decay, param::eg1::sustain},
                           std::array{param::eg2::attack, param::eg2::decay, param::eg2::sustain},
                           std::array{param::eg3::attack, param::eg3::decay, param::eg3::sustain}}) {
        c.setFloat(eg[0], 0.3f);
        c.setFloat(eg[1], 0.6f);
        c.setFloat(eg[2], 0.4f);
    }
}

void setEffects(ParamCache& c, Effects effects) {
    // Leaves the cache as it was constructed, so the default effect settings stay in force.
    if (effects == Effects::kCheapest) return;
    c.setInt(param::modFx::mode, effects == Effects::kPhaser ? 1 : 0);  // "Phaser" or "Chorus"
    c.setFloat(param::modFx::mixResonance, 0.6f);
    c.setFloat(param::modFx::depth, 0.7f);
    c.setFloat(param::delay::mix, 0.4f);
    c.setFloat(param::delay::feedback, 0.6f);
    c.setFloat(param::delay::timeL, 0.3f);
    c.setFloat(param::delay::timeR, 0.45f);
}

EngineRun::Caches::Caches(Patch patch, Effects effects)
    : synthesis(polySynthInfo()), performance(performanceInfo()) {
    if (patch == Patch::kHeavy) setHeavyPatch(synthesis);
    setEffects(performance, effects);
}

EngineRun::EngineRun(Patch patch, Effects effects)
    : caches(patch, effects), audio(caches.synthesis, caches.performance) {
    caches.synthesis.apply(audio.processor(kSynthesisProcessorId));
    caches.performance.apply(audio.processor(kPerformanceProcessorId));
    context.sampleRate = kHostRate;
    // Quarter notes per sample at 120 BPM: 120 / (60 * 48000) is 1/24000, so a 256-frame block
    // advances the musical position by about 0.0107.
    context.ppqPerSample = 120.0 / (60.0 * kHostRate);
}

void EngineRun::strike(int keys) {
    // The second bound keeps the index inside kKeys: a larger count strikes four keys, zero or
    // less strikes none.
    for (int k = 0; k < keys && k < 4; ++k)
        audio.receiveMidiNoteOn(static_cast<int64_t>(position), kKeys[k], kVelocity, 0);
}

void EngineRun::render() {
    float* outputs[2] = {leftOut, rightOut};
    audio.process(nullptr, outputs, kFrames, position, context);
    // Advanced only after the block is rendered, so that position names the first sample of the
    // next one.
    position += kFrames;
    context.ppqPosition += kFrames * context.ppqPerSample;
}

} // namespace Steinberg::Vst::AmbrelSynth::bench
