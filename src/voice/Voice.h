#pragma once

#include "engine/Buffer.h"
#include "engine/Context.h"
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
    // The part of update before the DC blocker: the mixer's output into
    // audio, the filter's cutoff control, envelope 3, the keyboard-tracking
    // gain and the amplifier's (unsmoothed) modulation source. Everything
    // after it reads only these and the shared signals, so four voices can
    // run it in the lanes of one vector (see VoiceLanes). Call only when
    // rendersBlock().
    void renderFront(Buffer& audio, Buffer& cutoff, Buffer& eg3Out, Buffer& keyGain, Buffer& vcaSource,
                     Context context);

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
