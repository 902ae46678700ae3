/*
 * Runs the last stage of the signal chain in place on the output buffers: the input is copied in,
 * one of two modulation effects works on it, then the stereo delay. Each stage passes on whether
 * its output is exactly +0, so that silence travels down the chain without being searched for
 * again, and silentOutput keeps the final answer for the caller. The two change handlers run apart
 * from the audio path: they hand values to smoothers, effects, the arpeggiator or the voice
 * allocator, and smoothed ones are heard once a later block renders them.
 */
#include "performance/Performance.h"

#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"
#include "params/ParamLaws.h"
#include "params/ParamRows.h"
#include "performance/Arpeggiator.h"
#include "performance/PolySynth.h"

#include <algorithm>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// The mode value that selects the phaser; with any other value the chorus runs.
constexpr int kPhaser = 1;
} // namespace

// The four smoothed controls start at 0 and wait for parameterChanged to give them targets. The
// engine is only pointed to, not owned.
Performance::Performance(const ParamCache& cache, PolySynthAudioEngine* owner, const BufferBase::Info& kind)
    : ProcessorBase(cache), engine(owner), delayFeedback(kind, 0.0f, 0.01f), delayMix(kind, 0.0f, 0.01f),
      chorusMix(kind, 0.0f, 0.01f), chorusDepth(kind, 0.0f, 0.03f) {}

Performance::~Performance() = default;

void Performance::audioProcess(Buffer* inputs, int inputCount, Buffer* outputs, int outputCount, Context context) {
    silentOutput = false;
    // A mono input becomes two channels; each copy only where the buffers
    // differ. Either effect writes the whole right channel from the left one
    // before anything reads it, so a copy into the right channel is left out
    // where it is no longer than the left.
    for (int ch = 0; ch < outputCount && ch < 2; ++ch) {
        const Buffer& in = inputs[inputCount == 1 ? 0 : ch];
        if (ch == 1 && skipsSilence && outputs[1].frames() <= outputs[0].frames()) continue;
        if (in.data() != outputs[ch].data()) outputs[ch].copyFrom(in);
    }
    // With a single output the block ends here as a plain copy: no effect runs, no smoother
    // advances and silentOutput stays false.
    if (outputCount < 2) return;
    const float sr = static_cast<float>(context.sampleRate);

    // Rendered even while the phaser is selected, so that the chorus controls have kept up with
    // their targets when the mode changes.
    chorusMix.render(sr, skipsSilence);
    chorusDepth.render(sr, skipsSilence);
    // The effect not selected is not run and keeps its state.
    DelayHints known;
    if (params.getInt(param::modFx::mode) == kPhaser) {
        phaser.process(outputs, sr);
        known.silentInput = phaser.lastBlockSilent();
    } else {
        chorus.process(outputs, chorusMix.buffer, chorusDepth.buffer, sr, chorusMix.holdsConstantBlock());
        known.silentInput = chorus.lastBlockSilent();
    }
    // The phaser's flag covers only as many samples as the left channel has, so it says nothing
    // about the tail of a longer right channel.
    known.silentInput = known.silentInput && outputs[1].frames() == outputs[0].frames();

    delayFeedback.render(sr, skipsSilence);
    delayMix.render(sr, skipsSilence);
    float* channels[2] = {outputs[0].data(), outputs[1].data()};
    // The delay offers a running count instead of a flag for its last block; if the count differs
    // after the call, this block was skipped.
    const uint64_t skippedBefore = delay.skippedBlocks();
    known.constantControls = delayFeedback.holdsConstantBlock() && delayMix.holdsConstantBlock();
    delay.process(channels, delayFeedback.data(), delayMix.data(), static_cast<int>(outputs[0].frames()), context,
                  known);
    // The delay skips only a block whose two channels come in as +0 and
    // leaves them so.
    silentOutput = delay.skippedBlocks() != skippedBefore && outputs[1].frames() == outputs[0].frames();
}

void Performance::setSkipsSilence(bool on) {
    skipsSilence = on;
    chorus.skipsSilence = on;
    phaser.skipsSilence = on;
    delay.skipsSilence = on;
}

void Performance::parameterChanged(int module, int param, float v) {
    if (module == param::performanceGlobal::moduleId && param == param::performanceGlobal::unisonoDetune.paramId) {
        if (auto* synth = engine->polySynth()) synth->voiceAllocator().unisonDetune = v;
    } else if (module == param::delay::moduleId) {
        switch (param) {
        case param::delay::timeL.paramId: delay.timeL = v; break;
        case param::delay::timeR.paramId: delay.timeR = v; break;
        case param::delay::feedback.paramId: delayFeedback.setTarget(v); break;
        case param::delay::mix.paramId: delayMix.setTarget(v); break;
        default: break;
        }
    } else if (module == param::modFx::moduleId) {
        switch (param) {
        case param::modFx::depth.paramId:
            chorusDepth.setTarget(v);
            phaser.setDepth(v);
            break;
        case param::modFx::rate.paramId: {
            const float hertz = law::chorusHertz(v);
            chorus.rate = hertz;
            // The depth scale falls as the rate rises, which keeps their product constant: 0.6 x
            // kMaxDepth at 0.5 Hz, 0.1 x kMaxDepth at 3 Hz. Without this, faster modulation would
            // also bend the pitch further.
            chorus.depthScale = 0.3f * Chorus::kMaxDepth / hertz;
            phaser.setRate(v);
            break;
        }
        case param::modFx::mixResonance.paramId:
            // One control serves both effects, selected or not: at 0.5 the chorus mix heads for
            // 0.5 and the phaser feedback for 2 x 0.5 - 0.25 = 0.75.
            chorusMix.setTarget(v);
            phaser.setFeedback(v);
            break;
        default: break;
        }
    }
}

void Performance::discreteParameterChanged(int module, int param, int value) {
    if (module == param::performanceGlobal::moduleId && param == param::performanceGlobal::polyMode.paramId) {
        if (auto* synth = engine->polySynth()) synth->voiceAllocator().setPolyMode(value);
    } else if (module == param::arp::moduleId) {
        Arpeggiator* arp = engine->arpeggiator();
        if (!arp) return;
        switch (param) {
        case param::arp::mode.paramId:
            arp->mode = value;
            // The router's flag is derived from the mode and has to change together with it.
            engine->router.arpeggiatorOn = value != Arpeggiator::kOff;
            break;
        case param::arp::range.paramId: arp->range = std::clamp(value, 1, 3); break;
        case param::arp::latchMode.paramId: arp->setLatchMode(value); break;
        case param::arp::rate.paramId: arp->setRate(value); break;
        default: break;
        }
    } else if (module == param::delay::moduleId) {
        if (param == param::delay::mode.paramId) delay.mode = value;
        // This changes how timeL and timeR are read, as seconds or as note values; the stored 0..1
        // values stay as they are.
        if (param == param::delay::tempoSync.paramId) delay.tempoSync = value != 0;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
