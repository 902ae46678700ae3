#include "performance/Performance.h"

#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"
#include "performance/Arpeggiator.h"
#include "performance/PolySynth.h"

#include <algorithm>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Module and parameter ids of the performance table.
namespace ids {
constexpr int kGlobal = 0, kArp = 1, kDelay = 2, kModFx = 3;
constexpr int kPolyMode = 2, kUnisonDetune = 3;
constexpr int kArpMode = 0, kArpRange = 1, kArpLatch = 2, kArpRate = 3;
constexpr int kDelayMode = 0, kTimeL = 1, kTimeR = 2, kTempoSync = 3, kFeedback = 4, kMix = 5;
constexpr int kModFxMode = 0, kDepth = 1, kRate = 2, kMixResonance = 3;
} // namespace ids
constexpr int kPhaser = 1;
} // namespace

Performance::Performance(const ParamCache& cache, PolySynthAudioEngine* owner, const BufferBase::Info& kind)
    : ProcessorBase(cache), engine(owner), delayFeedbackSignal(kind), delayMixSignal(kind), chorusMixSignal(kind),
      chorusDepthSignal(kind) {}

Performance::~Performance() = default;

void Performance::audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context context) {
    // A mono input becomes two channels; each copy only where the buffers differ.
    for (int ch = 0; ch < outputCount && ch < 2; ++ch) {
        const Buffer& in = inputs[inputCount == 1 ? 0 : ch];
        if (in.data() != outputs[ch].data()) outputs[ch].copyFrom(in);
    }
    if (outputCount < 2) return;
    const float sr = static_cast<float>(context.sampleRate);

    chorusMix.process(chorusMixSignal, sr);
    chorusDepth.process(chorusDepthSignal, sr);
    // The effect not selected is not run and keeps its state.
    if (params.getInt(ids::kModFx, ids::kModFxMode) == kPhaser)
        phaser.process(outputs, sr);
    else
        chorus.process(outputs, chorusMixSignal, chorusDepthSignal, sr);

    delayFeedback.process(delayFeedbackSignal, sr);
    delayMix.process(delayMixSignal, sr);
    float* channels[2] = {outputs[0].data(), outputs[1].data()};
    delay.process(channels, delayFeedbackSignal.data(), delayMixSignal.data(), static_cast<int>(outputs[0].frames()),
                  context);
}

void Performance::parameterChanged(int module, int param, float v) {
    if (module == ids::kGlobal && param == ids::kUnisonDetune) {
        if (auto* synth = engine->polySynth()) synth->voiceAllocator().unisonDetune = v;
    } else if (module == ids::kDelay) {
        switch (param) {
        case ids::kTimeL: delay.timeL = v; break;
        case ids::kTimeR: delay.timeR = v; break;
        case ids::kFeedback: delayFeedback.setTarget(v, 0); break;
        case ids::kMix: delayMix.setTarget(v, 0); break;
        default: break;
        }
    } else if (module == ids::kModFx) {
        switch (param) {
        case ids::kDepth:
            chorusDepth.setTarget(v, 0);
            phaser.setDepth(v);
            break;
        case ids::kRate: {
            const float hertz = 3.2f * v + 0.3f;
            chorus.rate = hertz;
            chorus.depthScale = 0.3f * Chorus::kMaxDepth / hertz;
            phaser.setRate(v);
            break;
        }
        case ids::kMixResonance:
            chorusMix.setTarget(v, 0);
            phaser.setFeedback(v);
            break;
        default: break;
        }
    }
}

void Performance::discreteParameterChanged(int module, int param, int value) {
    if (module == ids::kGlobal && param == ids::kPolyMode) {
        if (auto* synth = engine->polySynth()) synth->voiceAllocator().setPolyMode(value);
    } else if (module == ids::kArp) {
        Arpeggiator* arp = engine->arpeggiator();
        if (!arp) return;
        switch (param) {
        case ids::kArpMode:
            arp->mode = value;
            engine->router.arpeggiatorOn = value != Arpeggiator::kOff;
            break;
        case ids::kArpRange: arp->range = std::clamp(value, 1, 3); break;
        case ids::kArpLatch: arp->setLatchMode(value); break;
        case ids::kArpRate: arp->setRate(value); break;
        default: break;
        }
    } else if (module == ids::kDelay) {
        if (param == ids::kDelayMode) delay.mode = value;
        if (param == ids::kTempoSync) delay.tempoSync = value != 0;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
