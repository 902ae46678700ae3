#pragma once

#include "engine/ProcessorBase.h"

namespace Steinberg::Vst::AmbrelSynth {

class PolySynthAudioEngine;

// The performance processor: the section after the decimated synthesis
// signal, and the settings stored with it that steer the synthesis part
// ("Poly-mode", "Unisono Detune").
class Performance : public ProcessorBase {
public:
    Performance(const ParamCache& cache, PolySynthAudioEngine* engine, const BufferBase::Info& hostKind);
    ~Performance() override;

    void audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context context) override;
    void parameterChanged(int moduleId, int paramId, float value) override;
    void discreteParameterChanged(int moduleId, int paramId, int value) override;
    void suspend() override {}

private:
    PolySynthAudioEngine* engine;
};

} // namespace Steinberg::Vst::AmbrelSynth
