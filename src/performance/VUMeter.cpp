#include "performance/VUMeter.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

VUMeter::VUMeter(int channels) : channelCount(channels), peaks(std::make_unique<float[]>(static_cast<size_t>(channels))) {}

VUMeter::~VUMeter() = default;

void VUMeter::process(float** channels, int frames, double sampleRate) {
    const double blocksIn1_7s = sampleRate * 1.7 / (frames > 0 ? frames : 1);
    const float decay = static_cast<float>(std::pow(0.1, 1.0 / blocksIn1_7s));
    for (int c = 0; c < channelCount; ++c) {
        float held = peaks[c] * decay;
        if (held < 1e-7f) held = 0.0f;
        for (int i = 0; i < frames; ++i) held = std::fmax(held, std::fabs(channels[c][i]));
        peaks[c] = held;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
