#pragma once

#include "engine/Context.h"

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// The signal path behind the audio processor component.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    virtual void process(float** inputs, float** outputs, unsigned frames, uint64_t position, Context context) = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
