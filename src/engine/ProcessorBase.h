#pragma once

#include "engine/Buffer.h"
#include "engine/Context.h"

namespace Steinberg::Vst::AmbrelSynth {

class ParamCache;

// Interface of the engine's two processors (synthesis and performance). Values
// arrive as plain values, between blocks, on the audio thread.
class ProcessorBase {
public:
    explicit ProcessorBase(const ParamCache& cache) : params(cache) {}
    virtual ~ProcessorBase() = default;
    ProcessorBase(const ProcessorBase&) = delete;
    ProcessorBase& operator=(const ProcessorBase&) = delete;

    virtual void audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context context) = 0;
    virtual void parameterChanged(int moduleId, int paramId, float value) = 0;
    virtual void discreteParameterChanged(int moduleId, int paramId, int value) = 0;

protected:
    const ParamCache& params;
};

} // namespace Steinberg::Vst::AmbrelSynth
