/*
 * Gives the controls shared by all voices their starting values and renders them block by block.
 * Every signal owns a smoother and a buffer: a target set earlier moves the smoother, and render
 * writes the resulting curve into the buffer the voices then read.
 */
#include "performance/SharedControlSignals.h"

namespace Steinberg::Vst::AmbrelSynth {

// The three shape weights start as 0, 0 and 1, so they add up to 1 before the first update, with
// the low shape alone audible.
SharedControlSignals::SharedControlSignals(const BufferBase::Info& kind)
    : cutoff(kind, 0.25f, kTime), cutoffKeyTracking(kind, 0.5f, kTime), cutoffModAmount(kind, 0.0f, kTime),
      cutoffEnvAmount(kind, 0.5f, kTime), shapeHighWeight(kind, 0.0f, kTime), shapeMidWeight(kind, 0.0f, kTime),
      shapeLowWeight(kind, 1.0f, kTime), pitchModAmount(kind, 0.0f, kTime), vco1Gain(kind, 0.75f, kTime),
      vco2Gain(kind, 0.75f, kTime), ringGain(kind, 0.0f, kTime), noiseGain(kind, 0.0f, kTime),
      vco1PulseWidthMod(kind, 0.0f, kTime), vco2PulseWidthMod(kind, 0.0f, kTime),
      vco1SyncDetuneMod(kind, 0.0f, kTime), vco2SyncDetuneMod(kind, 0.0f, kTime), vcaModAmount(kind, 0.0f, kTime) {}

// Smoothing times are in seconds, so sampleRate has to be the rate of these buffers.
void SharedControlSignals::render(float sampleRate) {
    cutoff.render(sampleRate);
    cutoffKeyTracking.render(sampleRate);
    cutoffModAmount.render(sampleRate);
    cutoffEnvAmount.render(sampleRate);
    shapeHighWeight.render(sampleRate);
    shapeMidWeight.render(sampleRate);
    shapeLowWeight.render(sampleRate);
    pitchModAmount.render(sampleRate);
    vco1Gain.render(sampleRate);
    vco2Gain.render(sampleRate);
    ringGain.render(sampleRate);
    noiseGain.render(sampleRate);
    vco1PulseWidthMod.render(sampleRate);
    vco2PulseWidthMod.render(sampleRate);
    vco1SyncDetuneMod.render(sampleRate);
    vco2SyncDetuneMod.render(sampleRate);
    vcaModAmount.render(sampleRate);
}

} // namespace Steinberg::Vst::AmbrelSynth
