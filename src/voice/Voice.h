#pragma once

#include "engine/Buffer.h"
#include "engine/Context.h"
#include "engine/Simd.h"
#include "params/ParamSmoother.h"
#include "voice/EG.h"
#include "voice/Lfo.h"
#include "voice/NoiseGen.h"
#include "voice/SmallFilters.h"
#include "voice/VCF.h"
#include "voice/VCF_SVF2.h"
#include "voice/VCO.h"

namespace Steinberg::Vst::AmbrelSynth {

class ParamCache;
class PRNG;
class RandomSource;
struct SharedControlSignals;

// What a voice reads from its owner: the control signals all voices share,
// the synthesis parameters, and the engine's random and noise sources.
struct VoiceResources {
    const SharedControlSignals& signals;
    const ParamCache& params;
    RandomSource& random;
    PRNG& noise;
};

// The control half of a voice's block. The sources: the glided pitch, both
// LFOs and the three envelopes (each envelope's buffer holds its sustain
// level until the envelope runs over it). Then what the recursions read:
// each oscillator's master and audible increments (cycles per sample) and
// pulse width, the white noise for the mixer, the filter's cutoff control
// (keyboard voltage), the keyboard-tracking gain and the amplifier's
// modulation source before its smoothing; and each oscillator's saw, square
// and sub gains for the block.
struct VoiceControls {
    Buffer &pitch, &lfo1, &lfo2, &eg1, &eg2, &eg3;
    Buffer &master1, &audible1, &pulseWidth1, &master2, &audible2, &pulseWidth2, &white, &cutoff, &keyGain,
        &vcaSource;
    float saw[2], square[2], sub[2];
};

// The mixer: both oscillators, their ring product and white noise, added in
// that order.
inline simd::f4 mixVoice(simd::f4 osc1, simd::f4 osc2, simd::f4 white, simd::f4 gain1, simd::f4 gain2,
                         simd::f4 ringGain, simd::f4 noiseGain) {
    using namespace simd;
    const f4 ring = mul(osc1, osc2);
    f4 mix = add(mul(osc1, gain1), mul(osc2, gain2));
    mix = add(mix, mul(ring, ringGain));
    return add(mix, mul(white, noiseGain));
}

// The amplifier: envelope 3, the keyboard-tracking gain, then the smoothed
// modulation source m at amount a as (a m + 1) - a, multiplied in in that order.
inline simd::f4 amplify(simd::f4 x, simd::f4 eg3, simd::f4 keyGain, simd::f4 mod, simd::f4 amount) {
    using namespace simd;
    const f4 g = sub(add(mul(amount, mod), set1(1.0f)), amount);
    return mul(mul(mul(x, eg3), keyGain), g);
}

// One note of the synthesizer: two oscillators, a mixer with ring modulation
// and noise, a DC blocker, the voice filter and the amplifier, driven by two
// LFOs, three envelopes and a glided pitch. Renders one mono block per call at
// the synthesis rate.
class Voice {
public:
    explicit Voice(const VoiceResources& resources);

    // detuneCents is the unison spread of this voice; glideFrom the keyboard
    // voltage to glide from, or -1 for none; offset the sample of the event.
    void noteOn(int key, float velocity, float detuneCents, float glideFrom, int offset);
    void noteOff(int key, int offset);
    void update(Buffer& out, Context context);
    // Whether update renders (rather than filling with zeros).
    bool rendersBlock() const { return gate || renderOnce; }
    // The control half of update (see VoiceControls), in two steps: the
    // sources, then from the sources everything the recursions read. With
    // `together`, renderSources leaves out the LFOs and the envelopes (only
    // their sustain levels go into the envelopes' buffers): VoiceLanes runs
    // those of all voices at once. The recursions themselves run in update,
    // or for four voices at once in VoiceLanes. Call only when rendersBlock().
    void renderSources(VoiceControls& controls, Context context, bool together);
    void renderControls(VoiceControls& controls, Context context);
    // "VCF" "Type": 0 "SVF I", 1 "SVF II", anything else the ladder.
    int filterType() const;

    float kbVoltageForNote(int key, float cents) const;
    // Sets the target of the key-tracking gain, reached over 10 ms from the
    // start of the next block.
    void setGainForNote(int key);
    // Whether the voice is silent: never started, silenced by a change of
    // poly mode, or with its amplifier envelope at rest at 0.
    bool isSilent() const;

    NoiseGen noise;
    VCO vco1, vco2;
    VCF filter;
    VCF_SVF2 filterSvf2;
    EG eg1, eg2, eg3;
    Lfo lfo1, lfo2;
    Hpf1p dcBlocker;
    ParamSmoother pitchSmoother{0.5f, 0.002f};
    Lpf1p vcaModFilter;
    int key = -1;
    ParamSmootherLinear keyGainSmoother{1.0f, 0.01f};
    bool gate = false;
    bool renderOnce = true;

private:
    const SharedControlSignals& signals;
    const ParamCache& params;
    RandomSource& random;
};

} // namespace Steinberg::Vst::AmbrelSynth
