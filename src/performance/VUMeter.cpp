#include "performance/VUMeter.h"

#include "engine/Simd.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// std::fmax(held, |x[i]|) over the block, NaN samples never counting: four
// samples at a time for a held level that is a number (the vector max passes
// its second operand on where the first is a NaN, and the largest of the same
// numbers is the same whatever the order), one at a time otherwise.
float peakOf(const float* x, int frames, float held) {
    int i = 0;
    if (held >= 0.0f) {
        using namespace simd;
        f4 a = set1(held), b = a, c = a, d = a;
        for (; i + 16 <= frames; i += 16) {
            a = max(abs(loadu(x + i)), a);
            b = max(abs(loadu(x + i + 4)), b);
            c = max(abs(loadu(x + i + 8)), c);
            d = max(abs(loadu(x + i + 12)), d);
        }
        for (; i + 4 <= frames; i += 4) a = max(abs(loadu(x + i)), a);
        alignas(16) float lanes[4];
        store(lanes, max(max(a, b), max(c, d)));
        held = std::fmax(std::fmax(lanes[0], lanes[1]), std::fmax(lanes[2], lanes[3]));
    }
    for (; i < frames; ++i) held = std::fmax(held, std::fabs(x[i]));
    return held;
}
} // namespace

VUMeter::VUMeter(int channels) : channelCount(channels), peaks(std::make_unique<float[]>(static_cast<size_t>(channels))) {}

VUMeter::~VUMeter() = default;

void VUMeter::decayPeaks(int frames, double sampleRate) {
    // The decay depends on the rate and the block length only, which rarely change.
    if (sampleRate != decayRate || frames != decayFrames) {
        decayRate = sampleRate;
        decayFrames = frames;
        const double blocksIn1_7s = sampleRate * 1.7 / (frames > 0 ? frames : 1);
        decay = static_cast<float>(std::pow(0.1, 1.0 / blocksIn1_7s));
    }
    for (int c = 0; c < channelCount; ++c) {
        float held = peaks[c] * decay;
        if (held < 1e-7f) held = 0.0f;
        peaks[c] = held;
    }
}

void VUMeter::process(float** channels, int frames, double sampleRate) {
    decayPeaks(frames, sampleRate);
    for (int c = 0; c < channelCount; ++c) peaks[c] = peakOf(channels[c], frames, peaks[c]);
}

void VUMeter::processSilence(int frames, double sampleRate) {
    // The largest of a held peak and +0 is the held peak (it is never below
    // +0); a NaN held peak gives way to the first sample, as in peakOf.
    decayPeaks(frames, sampleRate);
    if (frames <= 0) return;
    for (int c = 0; c < channelCount; ++c)
        if (std::isnan(peaks[c])) peaks[c] = 0.0f;
}

} // namespace Steinberg::Vst::AmbrelSynth
