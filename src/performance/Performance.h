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

    // Whether the last block came out as +0 in every sample of both channels
    // (known without looking: the delay skipped it as silence).
    bool lastBlockSilent() const { return silentOutput; }
    // Off runs every stage on silence and on held controls as well, as the
    // reference the tests compare the skipping with.
    void setSkipsSilence(bool on);

    Delay delay{kDelayLine};
    Chorus chorus;
    Phaser phaser;

private:
    PolySynthAudioEngine* engine;
    // The buffers are taken from the pool in this order, given back in the reverse.
    SmoothedSignal<ParamSmootherLinear> delayFeedback;
    SmoothedSignal<ParamSmootherLinear> delayMix;
    SmoothedSignal<ParamSmootherLinear> chorusMix;
    SmoothedSignal<ParamSmoother> chorusDepth;
    bool skipsSilence = true;
    bool silentOutput = false;
};

} // namespace Steinberg::Vst::AmbrelSynth
