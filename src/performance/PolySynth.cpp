/*
 * Renders the synthesizer's voices into one mono buffer, applies the output level and feeds the
 * meter. Controls shared by the voices live in the signals object, which is rendered before the
 * allocator runs the voices, so both see the same block. The change handlers sort each parameter:
 * some become targets of shared signals, some are stored here, some are left for the voices to
 * read, and the rest go on to the allocator. A block known to be silent skips the multiplication,
 * while the level smoother and the meter still advance.
 */
#include "performance/PolySynth.h"

#include "params/ParamLaws.h"
#include "params/ParamRows.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Both oscillators are set through one code path; "VCO 2" adds "Detune" and "Fine".
namespace vco = param::vco1;
// The handlers below compare ids of both oscillators with the first one's constants. If the two
// tables drifted apart, changes to the second oscillator would land on the wrong control, so the
// build stops instead.
static_assert(vco::waveform.paramId == param::vco2::waveform.paramId &&
              vco::subOsc.paramId == param::vco2::subOsc.paramId &&
              vco::pulseWidthModSource.paramId == param::vco2::pulseWidthModSource.paramId &&
              vco::pulseWidthMod.paramId == param::vco2::pulseWidthMod.paramId &&
              vco::syncDetuneMod.paramId == param::vco2::syncDetuneMod.paramId);
} // namespace

// The floor joins the curve without a jump, since 20 log10(1e-6) is -120. Zero, negative and NaN
// gains fail the comparison and also give -120, so the logarithm never sees them.
double gain2dBf(double gain) { return gain > 1e-6 ? 20.0 * std::log10(gain) : -120.0; }

PolySynth::PolySynth(const ParamCache& cache, const BufferBase::Info& kind, RandomSource& random,
                     PRNG& noise)
    : SynthBase(cache), signals(kind),
      allocator(VoiceResources{signals, cache, random, noise}, kVoices), meter(std::make_unique<VUMeter>(1)) {}

PolySynth::~PolySynth() = default;

void PolySynth::audioProcess(Buffer*, int, Buffer* outputs, int, Context context) {
    Buffer& out = outputs[0];
    const float sr = static_cast<float>(context.sampleRate);
    signals.render(sr);
    // Fine counts hundredths of a detune step: detune 7 with fine 20 gives 7.2 / 96 = 0.075. It is
    // set before the voices run, so a change is heard in this block.
    signals.vco2PitchOffset = (vco2Detune + vco2Fine * 0.01f) / 96.0f;
    allocator.process(out, context);
    // +0 times a held level that is neither negative nor infinite nor NaN is
    // +0, and adds nothing to the peak.
    const int frames = static_cast<int>(out.frames());
    // Compared as unsigned bits, a set sign bit lies above the limit, so -0 is refused too; it
    // would turn the +0 samples into -0. The level must be holding, because a moving one could
    // pass through values this single test does not see.
    silentOutput = allocator.lastBlockSilent() && outputLevel.isHolding() &&
                   std::bit_cast<uint32_t>(outputLevel.current) < 0x7f800000u;
    if (silentOutput) {
        // Smoother and meter move on by the length of the block, so that skipping it does not hold
        // back time for either.
        outputLevel.skip(frames, sr);
        meter->processSilence(frames, context.sampleRate);
        return;
    }
    {
        Buffer level(out.info());
        outputLevel.process(level, sr);
        out *= level;
    }
    // The meter reads the signal after the output level has been applied.
    float* channel[1] = {out.data()};
    meter->process(channel, frames, context.sampleRate);
}

// Offsets arrive in host frames, but the voices run at twice that rate before decimation: host
// frame 100 is voice frame 200. noteOff has to scale in the same way, or notes would change
// length.
void PolySynth::noteOn(int note, float velocity, int frameOffset) { allocator.noteOn(note, velocity, 2 * frameOffset); }

void PolySynth::noteOff(int note, int frameOffset) { allocator.noteOff(note, 2 * frameOffset); }

// The gains depend on one another, so a change to any of the three controls sets all four targets.
// With ring and noise at 0, a balance of 0 gives the oscillators 1 and 0, and 0.5 gives both 0.75.
// Raising the ring control to 0.5 scales both by another 0.75, to 0.5625. Noise at 1 takes the
// other three to 0.
void PolySynth::updateGains() {
    const float b = vcoBalance, m = mixRing, n = noiseMix;
    const float tonal = (1.0f - m * m) * (1.0f - n * n);
    signals.vco1Gain.setTarget((1.0f - b * b) * tonal);
    signals.vco2Gain.setTarget((2.0f * b - b * b) * tonal);
    signals.ringGain.setTarget((2.0f * m - m * m) * (1.0f - n * n));
    signals.noiseGain.setTarget(2.0f * n - n * n);
}

void PolySynth::parameterChanged(int module, int param, float v) {
    switch (module) {
    case param::vco1::moduleId:
    case param::vco2::moduleId: {
        const bool first = module == param::vco1::moduleId;
        if (param == vco::waveform.paramId || param == vco::subOsc.paramId) return;  // read by the voices
        if (param == vco::pulseWidthMod.paramId) {
            (first ? signals.vco1PulseWidthMod : signals.vco2PulseWidthMod).setTarget(v);
            return;
        }
        if (param == vco::syncDetuneMod.paramId) {
            (first ? signals.vco1SyncDetuneMod : signals.vco2SyncDetuneMod).setTarget(v);
            return;
        }
        if (!first && param == param::vco2::fine.paramId) {
            vco2Fine = v;
            return;
        }
        break;
    }
    case param::mix::moduleId:
        if (param == param::mix::vcoBalance.paramId || param == param::mix::mixRing.paramId || param == param::mix::noise.paramId) {
            (param == param::mix::vcoBalance.paramId ? vcoBalance : param == param::mix::mixRing.paramId ? mixRing : noiseMix) = v;
            updateGains();
            return;
        }
        break;
    case param::pitch::moduleId:
        if (param == param::pitch::modulationMod.paramId) {
            // The square gives finer control near zero: 0.5 yields 0.03125, a quarter of the full
            // 0.125.
            signals.pitchModAmount.setTarget(v * v * 0.125f);
            return;
        }
        break;
    case param::vcf::moduleId:
        switch (param) {
        case param::vcf::shape.paramId: {
            // Low-pass through band-pass to high-pass; the weights sum to 1.
            const float x = 2.0f * v - 1.0f;
            // At v = 0.25, x is -0.5 and the weights are 0.25 low, 0.75 mid and 0 high; at 0.5
            // only the mid weight is left.
            signals.shapeLowWeight.setTarget(x < 0.0f ? x * x : 0.0f);
            signals.shapeMidWeight.setTarget(1.0f - x * x);
            signals.shapeHighWeight.setTarget(x > 0.0f ? x * x : 0.0f);
            return;
        }
        case param::vcf::cutoff.paramId: signals.cutoff.setTarget(v - law::kCutoffControlOffset); return;
        case param::vcf::eg2.paramId: signals.cutoffEnvAmount.setTarget(v); return;
        case param::vcf::modulationMod.paramId: signals.cutoffModAmount.setTarget(v); return;
        case param::vcf::kbTracking.paramId: signals.cutoffKeyTracking.setTarget(2.0f * v); return;
        default: break;
        }
        break;
    case param::vca::moduleId:
        if (param == param::vca::kbTracking.paramId) return;  // read by each voice at note-on
        if (param == param::vca::level.paramId) {
            // Unrelated voices add in power, so their sum grows with the square root of their
            // number; dividing by that root keeps a full chord near the level of one voice.
            outputLevel.setTarget(static_cast<float>(static_cast<double>(law::levelGain(v)) / std::sqrt(double{kVoices})), 0);
            return;
        }
        if (param == param::vca::modulationMod.paramId) {
            signals.vcaModAmount.setTarget(v);
            return;
        }
        break;
    case param::synthesisGlobal::moduleId:
        if (param == param::synthesisGlobal::portamento.paramId) {
            // A glide time constant of v^3 seconds; 0 makes pitch changes immediate.
            for (int i = 0; i < allocator.voiceCount(); ++i) {
                ParamSmoother& pitch = allocator.voice(i).pitchSmoother;
                pitch.timeConstant = law::portamentoSeconds(v);
                // Called after the new time constant is written, since the field is set directly
                // and the smoother has to be told. The loop reaches idle voices as well, so a note
                // started later glides alike.
                pitch.invalidateRate();
            }
            return;
        }
        break;
    default: break;
    }
    // Reached by whatever did not return above, so a parameter handled here must return or the
    // allocator receives it too.
    allocator.setParameter(module, param, v);
}

void PolySynth::discreteParameterChanged(int module, int param, int value) {
    if (module == param::pitch::moduleId && param == param::pitch::vco.paramId) {
        signals.pitchVcoSelect = value;
        return;
    }
    // The modulation source selections end here: they are neither stored nor passed to the
    // allocator.
    if (module == param::pitch::moduleId && param == param::pitch::modulationModSource.paramId) return;
    if ((module == param::vco1::moduleId || module == param::vco2::moduleId) && param == vco::pulseWidthModSource.paramId) return;
    if (module == param::vco2::moduleId && param == param::vco2::detune.paramId) {
        vco2Detune = static_cast<float>(value);
        return;
    }
    allocator.setDiscreteParameter(module, param, value);
}

} // namespace Steinberg::Vst::AmbrelSynth
