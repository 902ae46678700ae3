#pragma once

#include "engine/SynthBase.h"
#include "params/ParamSmoother.h"
#include "performance/SharedControlSignals.h"
#include "performance/VUMeter.h"
#include "performance/VoiceAllocator.h"

#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

class PRNG;
class RandomSource;

// 20 log10(gain), or -120 for gains of 1e-6 and below.
double gain2dBf(double gain);

// The synthesis processor: four voices at twice the host rate, the control
// signals they share, the output level and a peak meter.
class PolySynth : public SynthBase {
public:
    static constexpr int kVoices = 4;

    PolySynth(const ParamCache& cache, const BufferBase::Info& oversampledKind, RandomSource& random, PRNG& noise);
    ~PolySynth() override;

    void audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context context) override;
    void parameterChanged(int moduleId, int paramId, float value) override;
    void discreteParameterChanged(int moduleId, int paramId, int value) override;
    // Host-rate offsets; the voices work at twice the rate.
    void noteOn(int note, float velocity, int frameOffset) override;
    void noteOff(int note, int frameOffset) override;

    void updateGains();
    float getPeakLevel() const { return meter->getPeakValue(0); }
    float getPeakLevelDB() const { return static_cast<float>(gain2dBf(static_cast<double>(getPeakLevel()))); }

    // Whether the last block is +0 throughout, known without looking.
    bool lastBlockSilent() const { return silentOutput; }
    VoiceAllocator& voiceAllocator() { return allocator; }
    SharedControlSignals& controlSignals() { return signals; }
    const ParamSmootherLinear& outputLevelSmoother() const { return outputLevel; }

private:
    SharedControlSignals signals;  // taken from the pool first, given back last
    VoiceAllocator allocator;
    ParamSmootherLinear outputLevel{0.0f, SharedControlSignals::kTime};
    float vco2Detune = 0.0f;   // semitones
    float vco2Fine = -10.0f;   // cents, until the first parameter update
    float vcoBalance = 0.5f;
    float mixRing = 0.0f;
    float noiseMix = 0.0f;
    std::unique_ptr<VUMeter> meter;
    bool silentOutput = false;
};

} // namespace Steinberg::Vst::AmbrelSynth
