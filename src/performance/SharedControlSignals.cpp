/*
 * Gives the block-wide control signals their starting values and advances them all by one block
 * per render call, using the host processor's sample rate argument and one shared reuse setting.
 */
#include "performance/SharedControlSignals.h"

namespace Steinberg::Vst::AmbrelSynth {

// The cutoff starts at 0.25 keyboard voltage: at 1/96 per semitone that is 24 semitones above 55
// Hz, so 220 Hz. The three shape weights start at 0, 0 and 1, a sum of 1 with only the low one
// contributing.
SharedControlSignals::SharedControlSignals(const BufferBase::Info& kind)
    : cutoff(kind, 0.25f, kTime), cutoffKeyTracking(kind, 0.5f, kTime), cutoffModAmount(kind, 0.0f, kTime),
      cutoffEnvAmount(kind, 0.5f, kTime), shapeHighWeight(kind, 0.0f, kTime), shapeMidWeight(kind, 0.0f, kTime),
      shapeLowWeight(kind, 1.0f, kTime), pitchModAmount(kind, 0.0f, kTime), vco1Gain(kind, 0.75f, kTime),
      vco2Gain(kind, 0.75f, kTime), ringGain(kind, 0.0f, kTime), noiseGain(kind, 0.0f, kTime),
      vco1PulseWidthMod(kind, 0.0f, kTime), vco2PulseWidthMod(kind, 0.0f, kTime),
      vco1SyncDetuneMod(kind, 0.0f, kTime), vco2SyncDetuneMod(kind, 0.0f, kTime), vcaModAmount(kind, 0.0f, kTime) {}

// A signal added to the struct needs its own call here, or its smoother gets no step towards a new
// target from this method.
void SharedControlSignals::render(float sampleRate) {
    const bool reuse = reusesHeldBlocks;
    cutoff.render(sampleRate, reuse);
    cutoffKeyTracking.render(sampleRate, reuse);
    cutoffModAmount.render(sampleRate, reuse);
    cutoffEnvAmount.render(sampleRate, reuse);
    shapeHighWeight.render(sampleRate, reuse);
    shapeMidWeight.render(sampleRate, reuse);
    shapeLowWeight.render(sampleRate, reuse);
    pitchModAmount.render(sampleRate, reuse);
    vco1Gain.render(sampleRate, reuse);
    vco2Gain.render(sampleRate, reuse);
    ringGain.render(sampleRate, reuse);
    noiseGain.render(sampleRate, reuse);
    vco1PulseWidthMod.render(sampleRate, reuse);
    vco2PulseWidthMod.render(sampleRate, reuse);
    vco1SyncDetuneMod.render(sampleRate, reuse);
    vco2SyncDetuneMod.render(sampleRate, reuse);
    vcaModAmount.render(sampleRate, reuse);
}

} // namespace Steinberg::Vst::AmbrelSynth
