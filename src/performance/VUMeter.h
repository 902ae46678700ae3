#pragma once

#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// A decaying peak level per channel: a held peak falls by 20 dB in 1.7 s,
// whatever the block length.
class VUMeter {
public:
    explicit VUMeter(int channels);
    virtual ~VUMeter();
    VUMeter(const VUMeter&) = delete;
    VUMeter& operator=(const VUMeter&) = delete;

    void process(float** channels, int frames, double sampleRate);
    // As process on a block of +0 in every channel: only the decay.
    void processSilence(int frames, double sampleRate);
    float getPeakValue(int channel) const { return peaks[channel]; }

private:
    // The held peaks decayed by one block of `frames`.
    void decayPeaks(int frames, double sampleRate);

    int channelCount;
    std::unique_ptr<float[]> peaks;
    double decayRate = -1.0;  // the rate and block length the decay was computed for
    int decayFrames = -1;
    float decay = 1.0f;
};

} // namespace Steinberg::Vst::AmbrelSynth
