#include "performance/PolySynth.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Module and parameter ids of the synthesis table.
namespace ids {
constexpr int kVco1 = 0, kVco2 = 1, kMix = 4, kPitch = 5, kVcf = 9, kVca = 10, kGlobal = 11;
constexpr int kWaveform = 0, kSubOsc = 1, kPulseWidthSource = 2, kPulseWidthMod = 3, kSyncDetuneMod = 5;
constexpr int kDetune = 6, kFine = 7;
constexpr int kBalance = 0, kMixRing = 1, kNoise = 2;
constexpr int kPitchVco = 0, kPitchSource = 1, kPitchMod = 2;
constexpr int kShape = 2, kCutoff = 4, kEg2 = 5, kVcfMod = 7, kVcfKbTracking = 8;
constexpr int kVcaKbTracking = 0, kLevel = 1, kVcaMod = 3;
constexpr int kPortamento = 2;
} // namespace ids
} // namespace

double gain2dBf(double gain) { return gain > 1e-6 ? 20.0 * std::log10(gain) : -120.0; }

PolySynth::PolySynth(const ParamCache& cache, PolySynthAudioEngine*, const BufferBase::Info& kind, RandomSource& random,
                     PRNG& noise)
    : SynthBase(cache), signals(kind),
      allocator(VoiceResources{signals, cache, random, noise}, kVoices), meter(std::make_unique<VUMeter>(1)) {}

PolySynth::~PolySynth() = default;

void PolySynth::audioProcess(Buffer*, int, Buffer* outputs, int, Context context) {
    Buffer& out = outputs[0];
    const float sr = static_cast<float>(context.sampleRate);
    signals.render(sr);
    signals.vco2PitchOffset = (vco2Detune + vco2Fine * 0.01f) / 96.0f;
    allocator.process(out, context);
    {
        Buffer level(out.info());
        outputLevel.process(level, sr);
        out *= level;
    }
    float* channel[1] = {out.data()};
    meter->process(channel, static_cast<int>(out.frames()), context.sampleRate);
}

void PolySynth::noteOn(int note, float velocity, int frameOffset) { allocator.noteOn(note, velocity, 2 * frameOffset); }

void PolySynth::noteOff(int note, int frameOffset) { allocator.noteOff(note, 2 * frameOffset); }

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
    case ids::kVco1:
    case ids::kVco2: {
        const bool first = module == ids::kVco1;
        if (param == ids::kWaveform || param == ids::kSubOsc) return;  // read by the voices
        if (param == ids::kPulseWidthMod) {
            (first ? signals.vco1PulseWidthMod : signals.vco2PulseWidthMod).setTarget(v);
            return;
        }
        if (param == ids::kSyncDetuneMod) {
            (first ? signals.vco1SyncDetuneMod : signals.vco2SyncDetuneMod).setTarget(v);
            return;
        }
        if (!first && param == ids::kFine) {
            vco2Fine = v;
            return;
        }
        break;
    }
    case ids::kMix:
        if (param == ids::kBalance || param == ids::kMixRing || param == ids::kNoise) {
            (param == ids::kBalance ? vcoBalance : param == ids::kMixRing ? mixRing : noiseMix) = v;
            updateGains();
            return;
        }
        break;
    case ids::kPitch:
        if (param == ids::kPitchMod) {
            signals.pitchModAmount.setTarget(v * v * 0.125f);
            return;
        }
        break;
    case ids::kVcf:
        switch (param) {
        case ids::kShape: {
            // Low-pass through band-pass to high-pass; the weights sum to 1.
            const float x = 2.0f * v - 1.0f;
            signals.shapeLowWeight.setTarget(x < 0.0f ? x * x : 0.0f);
            signals.shapeMidWeight.setTarget(1.0f - x * x);
            signals.shapeHighWeight.setTarget(x > 0.0f ? x * x : 0.0f);
            return;
        }
        case ids::kCutoff: signals.cutoff.setTarget(v - 0.125f); return;
        case ids::kEg2: signals.cutoffEnvAmount.setTarget(v); return;
        case ids::kVcfMod: signals.cutoffModAmount.setTarget(v); return;
        case ids::kVcfKbTracking: signals.cutoffKeyTracking.setTarget(2.0f * v); return;
        default: break;
        }
        break;
    case ids::kVca:
        if (param == ids::kVcaKbTracking) return;  // read by each voice at note-on
        if (param == ids::kLevel) {
            outputLevel.setTarget(static_cast<float>(static_cast<double>(v * v) / std::sqrt(double{kVoices})), 0);
            return;
        }
        if (param == ids::kVcaMod) {
            signals.vcaModAmount.setTarget(v);
            return;
        }
        break;
    case ids::kGlobal:
        if (param == ids::kPortamento) {
            // A glide time constant of v^3 seconds; 0 makes pitch changes immediate.
            for (int i = 0; i < allocator.voiceCount(); ++i) {
                ParamSmoother& pitch = allocator.voice(i).pitchSmoother;
                pitch.timeConstant = v * v * v;
                pitch.invalidateRate();
            }
            return;
        }
        break;
    default: break;
    }
    allocator.setParameter(module, param, v);
}

void PolySynth::discreteParameterChanged(int module, int param, int value) {
    if (module == ids::kPitch && param == ids::kPitchVco) {
        signals.pitchVcoSelect = value;
        return;
    }
    if (module == ids::kPitch && param == ids::kPitchSource) return;
    if ((module == ids::kVco1 || module == ids::kVco2) && param == ids::kPulseWidthSource) return;
    if (module == ids::kVco2 && param == ids::kDetune) {
        vco2Detune = static_cast<float>(value);
        return;
    }
    allocator.setDiscreteParameter(module, param, value);
}

} // namespace Steinberg::Vst::AmbrelSynth
