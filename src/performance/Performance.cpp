#include "performance/Performance.h"

#include "engine/PolySynthAudioEngine.h"
#include "performance/PolySynth.h"

#include <cstring>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Module and parameter ids of the performance table.
namespace ids {
constexpr int kGlobal = 0;
constexpr int kPolyMode = 2, kUnisonDetune = 3;
} // namespace ids
} // namespace

Performance::Performance(const ParamCache& cache, PolySynthAudioEngine* owner, const BufferBase::Info&)
    : ProcessorBase(cache), engine(owner) {}

Performance::~Performance() = default;

void Performance::audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context) {
    // A mono input becomes two channels; each copy only where the buffers differ.
    for (int ch = 0; ch < outputCount && ch < 2; ++ch) {
        const Buffer& in = inputs[inputCount == 1 ? 0 : ch];
        if (in.data() != outputs[ch].data()) outputs[ch].copyFrom(in);
    }
}

void Performance::parameterChanged(int module, int param, float value) {
    if (module == ids::kGlobal && param == ids::kUnisonDetune) {
        if (auto* synth = engine->polySynth()) synth->voiceAllocator().unisonDetune = value;
    }
}

void Performance::discreteParameterChanged(int module, int param, int value) {
    if (module == ids::kGlobal && param == ids::kPolyMode) {
        if (auto* synth = engine->polySynth()) synth->voiceAllocator().setPolyMode(value);
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
