#pragma once

#include "engine/Buffer.h"
#include "params/ParamSmoother.h"

namespace Steinberg::Vst::AmbrelSynth {

// Everything that is the same for every voice, rendered once per block by the
// synthesis processor and read by every voice sample by sample. The synthesis
// processor is the only writer: a new value sets a smoother target that takes
// effect from the start of the next block.
struct SharedControlSignals {
    static constexpr float kTime = 0.01f;

    explicit SharedControlSignals(const BufferBase::Info& oversampledKind);

    // Renders every signal for the block; called before any voice renders.
    // A signal that holds still keeps the block it wrote last.
    void render(float sampleRate);

    // The buffers are taken in this order and go back in the reverse order.
    SmoothedSignal<ParamSmoother> cutoff;                     // keyboard voltage, 0 = 55 Hz
    SmoothedSignal<ParamSmootherLinear> cutoffKeyTracking;    // factor on the glided pitch
    SmoothedSignal<ParamSmootherLinear> cutoffModAmount;
    SmoothedSignal<ParamSmootherLinear> cutoffEnvAmount;      // depth of envelope 2
    SmoothedSignal<ParamSmootherLinear> shapeHighWeight;
    SmoothedSignal<ParamSmootherLinear> shapeMidWeight;
    SmoothedSignal<ParamSmootherLinear> shapeLowWeight;
    SmoothedSignal<ParamSmootherLinear> pitchModAmount;       // keyboard voltage
    SmoothedSignal<ParamSmootherLinear> vco1Gain;
    SmoothedSignal<ParamSmootherLinear> vco2Gain;
    SmoothedSignal<ParamSmootherLinear> ringGain;
    SmoothedSignal<ParamSmootherLinear> noiseGain;
    SmoothedSignal<ParamSmootherLinear> vco1PulseWidthMod;
    SmoothedSignal<ParamSmootherLinear> vco2PulseWidthMod;
    SmoothedSignal<ParamSmoother> vco1SyncDetuneMod;          // keyboard voltage
    SmoothedSignal<ParamSmoother> vco2SyncDetuneMod;
    SmoothedSignal<ParamSmoother> vcaModAmount;

    // Read once per block: 0 "1", 1 "1+2", 2 "2".
    int pitchVcoSelect = 1;
    // Pitch offset of oscillator 2 in keyboard voltage (1/96 per semitone).
    float vco2PitchOffset = 0.0f;
    // Off writes every block of every signal, as the reference the tests
    // compare the reuse with.
    bool reusesHeldBlocks = true;
};

} // namespace Steinberg::Vst::AmbrelSynth
