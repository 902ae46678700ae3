#pragma once

#include "engine/ProcessorBase.h"
#include "params/ParamSmoother.h"
#include "performance/Chorus.h"
#include "performance/Delay.h"
#include "performance/Phaser.h"

namespace Steinberg::Vst::AmbrelSynth {

class PolySynthAudioEngine;

// The performance processor: the modulation effect (chorus or phaser) and the
// stereo delay after the decimated synthesis signal, and the settings stored
// with them that steer the synthesis part ("Poly-mode", "Unisono Detune") and
// the arpeggiator.
class Performance : public ProcessorBase {
public:
    static constexpr int kDelayLine = 192000;

    Performance(const ParamCache& cache, PolySynthAudioEngine* engine, const BufferBase::Info& hostKind);
    ~Performance() override;

    void audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context context) override;
    void parameterChanged(int moduleId, int paramId, float value) override;
    void discreteParameterChanged(int moduleId, int paramId, int value) override;

    Delay delay{kDelayLine};
    Chorus chorus;
    Phaser phaser;

private:
    PolySynthAudioEngine* engine;
    // Taken from the pool in this order, given back in the reverse.
    Buffer delayFeedbackSignal;
    Buffer delayMixSignal;
    Buffer chorusMixSignal;
    Buffer chorusDepthSignal;
    ParamSmootherLinear delayFeedback{0.0f, 0.01f};
    ParamSmootherLinear delayMix{0.0f, 0.01f};
    ParamSmootherLinear chorusMix{0.0f, 0.01f};
    ParamSmoother chorusDepth{0.0f, 0.03f};
};

} // namespace Steinberg::Vst::AmbrelSynth
