/*
 * Renders one note of the synthesizer, with the control signals worked out before any audio.
 * noteOn and noteOff only set targets and trigger envelopes; the sound is made block by block in
 * update. There renderSources fills the pitch, LFO and envelope buffers, renderControls turns them
 * into increments, pulse widths, cutoff and gains, and then the oscillators, mixer, filter and
 * amplifier run over the results. The two control steps must run in that order, because the second
 * reads the buffers the first has filled. VoiceLanes calls the same two steps and runs the
 * envelopes in between.
 */
#include "voice/Voice.h"

#include "engine/Simd.h"
#include "params/ParamCache.h"
#include "params/ParamRows.h"
#include "performance/SharedControlSignals.h"
#include "voice/RandomSource.h"

#include <algorithm>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// The settings each oscillator reads per block.
struct VcoRows {
    param::Id waveform, subOsc, syncSource, pulseWidthSource;
};
// The initializers match the fields by position and all four have the same type, so swapped
// entries would still compile.
constexpr VcoRows kVco1Rows{param::vco1::waveform, param::vco1::subOsc, param::vco1::syncDetuneModSource,
                            param::vco1::pulseWidthModSource};
constexpr VcoRows kVco2Rows{param::vco2::waveform, param::vco2::subOsc, param::vco2::syncDetuneModSource,
                            param::vco2::pulseWidthModSource};

// The modulation sources in selector order.
enum Source : int { kLfo1, kLfo2, kEg1, kEg2, kEg3, kSourceCount };

// A selector index limited to the sources it can name.
int fiveLabelSource(int32_t value) { return std::clamp<int>(value, kLfo1, kEg3); }
// Six labels: 0 is "Value" (no source), n is source n - 1.
int sixLabelSource(int32_t value) { return std::clamp<int>(value, 0, kSourceCount) - 1; }

constexpr float kRandomScale = 0.05f * 4.656612873077393e-10f;  // 0.05 x 2^-31
} // namespace

Voice::Voice(const VoiceResources& r)
    : noise(r.noise), lfo1(r.random), lfo2(r.random), signals(r.signals), params(r.params), random(r.random) {
    // This cutoff is set once and does not depend on the sample rate, unlike that of dcBlocker,
    // which renderSources renews each block.
    vcaModFilter.setFc(0.001f);
}

// Cents become semitones, and 96 semitones (eight octaves) make one unit of keyboard voltage, with
// key 21 at 0. Key 69 without transpose, fine or detune gives (69 - 21) / 96 = 0.5, four octaves
// above 27.5 Hz, which is 440 Hz.
float Voice::kbVoltageForNote(int k, float cents) const {
    const float fine = params.getFloat(param::synthesisGlobal::fine);
    const int transpose = params.getInt(param::synthesisGlobal::transpose);
    return ((cents + fine) * 0.01f + static_cast<float>(k + transpose - 21)) / 96.0f;
}

// Keys up to 24 keep a gain of 1; above that the gain falls by `tracking` halvings per octave. Key
// 48 at full tracking is two octaves up and gets 2^-2 = 0.25.
void Voice::setGainForNote(int k) {
    const float tracking = params.getFloat(param::vca::kbTracking);
    const float octaves = static_cast<float>(std::max(k - 24, 0)) * tracking / 12.0f;
    keyGainSmoother.setTarget(std::exp2(-octaves), 0);
}

bool Voice::isSilent() const {
    // The amplifier envelope snaps to exactly 0 at the end of its release (or
    // of a decay onto a sustain of 0); an attack that has only just started
    // from 0 is already sounding.
    return !gate || (eg3.level == 0.0 && eg3.state != EG::kAttack);
}

void Voice::noteOn(int k, float velocity, float detuneCents, float glideFrom, int offset) {
    key = k;
    const float v = kbVoltageForNote(k, detuneCents);
    // A note on a silent voice starts at its own key gain; on a sounding one
    // the gain moves there over the smoother's 10 ms, so that the retrigger
    // does not click.
    const bool fromSilence = isSilent();
    setGainForNote(k);
    // setGainForNote has just stored the new gain in nextTarget; passing it as target and start
    // value leaves nothing to ramp. fromSilence has to be taken before the envelopes are triggered
    // and gate is set below, since isSilent reads both.
    if (fromSilence) keyGainSmoother.setTarget(keyGainSmoother.nextTarget, 0, keyGainSmoother.nextTarget);
    // Without a glide the start value is the target itself, so the smoother has no distance to
    // cover.
    pitchSmoother.setTarget(v, offset, glideFrom == -1.0f ? v : glideFrom);

    // One draw per envelope, so the three times of a note vary independently around 1. The source
    // is the one the LFOs were given too.
    float spread[3];
    for (float& r : spread) r = 1.0f + static_cast<float>(random.next()) * kRandomScale;

    // Octaves below key 69 (at zero transpose and fine): higher notes run faster.
    const float octavesDown = (0.5f - v) * 8.0f;
    const double tracking[3] = {static_cast<double>(params.getFloat(param::eg1::kbTracking)),
                                static_cast<double>(params.getFloat(param::eg2::kbTracking)),
                                static_cast<double>(params.getFloat(param::eg3::kbTracking))};
    EG* envelopes[3] = {&eg1, &eg2, &eg3};
    // With tracking 1, key 81 has v = 0.625 and octavesDown = -1, so its time scale is 0.5 before
    // the random spread; key 57 gets 2. With tracking 0 only the spread is left.
    for (int n = 0; n < 3; ++n) {
        const double timeScale = std::exp2(tracking[n] * static_cast<double>(octavesDown)) * static_cast<double>(spread[n]);
        envelopes[n]->triggerAttack(offset, timeScale, static_cast<double>(velocity));
    }
    gate = true;
}

// The key is ignored: the release applies to whatever note the voice holds. gate stays set, so
// that update goes on rendering the release tail; isSilent finds its end from envelope 3.
void Voice::noteOff(int, int offset) {
    eg1.triggerRelease(offset);
    eg2.triggerRelease(offset);
    eg3.triggerRelease(offset);
}

void Voice::renderSources(VoiceControls& c, Context context, bool together) {
    const int64_t n = c.cutoff.frames();
    const float sr = static_cast<float>(context.sampleRate);
    pitchSmoother.process(c.pitch, sr);
    // 10 Hz as a fraction of the sample rate, renewed here because the rate arrives with each
    // block's context.
    dcBlocker.setFc(10.0f / sr);
    if (!together) Lfo::processPair(lfo1, c.lfo1, lfo2, c.lfo2, context);
    EG* const envelopes3[3] = {&eg1, &eg2, &eg3};
    Buffer* const envelopeOut[3] = {&c.eg1, &c.eg2, &c.eg3};
    // The smoothed sustain level goes into the buffer that the envelope then reads and overwrites,
    // so this must come before the envelopes run, here or in VoiceLanes.
    for (int e = 0; e < 3; ++e) envelopes3[e]->sustainSmoother.process(*envelopeOut[e], sr);
    if (together) return;
    float* const envelopeData[3] = {c.eg1.data(), c.eg2.data(), c.eg3.data()};
    EG::processThree(envelopes3, envelopeData, static_cast<int>(n), context.sampleRate);
}

void Voice::renderControls(VoiceControls& c, Context context) {
    using namespace simd;
    const BufferBase::Info& kind = c.cutoff.info();
    const int64_t n = c.cutoff.frames();
    const float sr = static_cast<float>(context.sampleRate);
    const Buffer& pitch = c.pitch;
    // The order must follow the Source enum, whose values index this table.
    const float* sources[kSourceCount] = {c.lfo1.data(), c.lfo2.data(), c.eg1.data(), c.eg2.data(), c.eg3.data()};

    {
        // Pitch of each oscillator, with the pitch modulation where "PITCH" "VCO" sends it.
        Buffer pitch1(kind), pitch2(kind);
        const float* pitchMod = sources[fiveLabelSource(params.getInt(param::pitch::modulationModSource))];
        const float* pitchAmount = signals.pitchModAmount.data();
        const int select = signals.pitchVcoSelect;
        // A select of 0 modulates oscillator 1 only, 2 oscillator 2 only, and any other value
        // both.
        const f4 to1 = set1(select != 2 ? 1.0f : 0.0f), to2 = set1(select != 0 ? 1.0f : 0.0f);
        const f4 offset2 = set1(signals.vco2PitchOffset);
        for (int64_t i = 0; i < n; i += 4) {
            const f4 p = load(pitch.data() + i);
            const f4 m = mul(load(pitchMod + i), load(pitchAmount + i));
            store(pitch1.data() + i, add(p, mul(m, to1)));
            store(pitch2.data() + i, add(add(p, mul(m, to2)), offset2));
        }

        // Each oscillator's increments and pulse width, and its gains.
        const auto oscillatorControls = [&](int o, const Buffer& oscPitch, const VcoRows& rows,
                                            const float* syncAmount, const float* pwAmount) {
            const float waveform = params.getFloat(rows.waveform);
            // A crossfade: a waveform of 0.25 gives 0.75 saw and 0.25 square.
            c.saw[o] = 1.0f - waveform;
            c.square[o] = waveform;
            c.sub[o] = params.getFloat(rows.subOsc);
            const int syncSource = sixLabelSource(params.getInt(rows.syncSource));
            const int pwSource = sixLabelSource(params.getInt(rows.pulseWidthSource));
            Buffer syncPitch(kind);
            float* pulseWidth = (o == 0 ? c.pulseWidth1 : c.pulseWidth2).data();
            const f4 half = set1(0.5f);
            for (int64_t i = 0; i < n; i += 4) {
                const f4 a = load(syncAmount + i);
                const f4 b = load(pwAmount + i);
                // With "Value" selected (source -1) the amount itself is the modulation; the test
                // also keeps -1 from indexing the table.
                const f4 syncMod = syncSource < 0 ? a : mul(load(sources[syncSource] + i), a);
                // The modulation moves the width around one half: "Value" at an amount of 0.5
                // gives 0.5 + 0.25 = 0.75.
                const f4 pwMod = pwSource < 0 ? mul(half, b) : mul(mul(load(sources[pwSource] + i), half), b);
                // The detune sits on top of the oscillator's modulated pitch, so at zero detune
                // both pitches are equal and VCO::increments can copy the master row.
                store(syncPitch.data() + i, add(load(oscPitch.data() + i), syncMod));
                store(pulseWidth + i, add(half, pwMod));
            }
            VCO::increments((o == 0 ? c.master1 : c.master2).data(), (o == 0 ? c.audible1 : c.audible2).data(),
                            oscPitch.data(), syncPitch.data(), sr, n);
        };
        oscillatorControls(0, pitch1, kVco1Rows, signals.vco1SyncDetuneMod.data(), signals.vco1PulseWidthMod.data());
        oscillatorControls(1, pitch2, kVco2Rows, signals.vco2SyncDetuneMod.data(), signals.vco2PulseWidthMod.data());
    }
    // Drawn whatever the noise gain is, so a rendering voice advances the generator in every
    // block.
    noise.fill(c.white.data(), static_cast<size_t>(n));

    {
        // Cutoff control per sample; key tracking follows the glided pitch only.
        const float* cutoffMod = sources[fiveLabelSource(params.getInt(param::vcf::modulationModSource))];
        for (int64_t i = 0; i < n; i += 4) {
            f4 y = add(mul(load(signals.cutoffModAmount.data() + i), load(cutoffMod + i)),
                       load(signals.cutoff.data() + i));
            // Envelope 2 always drives the cutoff through its own amount. If it is also the
            // selected modulation source, the two contributions add up.
            y = add(y, mul(load(signals.cutoffEnvAmount.data() + i), load(sources[kEg2] + i)));
            y = add(y, mul(load(signals.cutoffKeyTracking.data() + i), load(pitch.data() + i)));
            store(c.cutoff.data() + i, y);
        }
    }
    keyGainSmoother.process(c.keyGain, sr);
    // A copy in a buffer of its own, because VoiceLanes reads this signal from a fixed row
    // whichever source is selected.
    simd::copy(c.vcaSource.data(), sources[fiveLabelSource(params.getInt(param::vca::modulationModSource))], n);
    // renderOnce starts out true, so a voice renders one block even before its first note; from
    // here on gate alone decides.
    renderOnce = false;
}

void Voice::update(Buffer& out, Context context) {
    using namespace simd;
    // A voice that does not render leaves its oscillator, filter, LFO and smoother states
    // untouched.
    if (!rendersBlock()) {
        out.fill(0.0f);
        return;
    }
    const BufferBase::Info& kind = out.info();
    const int64_t n = out.frames();
    const float sr = static_cast<float>(context.sampleRate);
    Buffer pitch(kind), lfo1Out(kind), lfo2Out(kind), eg1Out(kind), eg2Out(kind), eg3Out(kind);
    Buffer master1(kind), audible1(kind), pulseWidth1(kind), master2(kind), audible2(kind), pulseWidth2(kind),
        white(kind), cutoff(kind), keyGain(kind), vcaSource(kind);
    // Bound by position to the members of VoiceControls; all are Buffer references, so a swapped
    // pair would compile. The gains start at zero until renderControls sets them.
    VoiceControls c{pitch,    lfo1Out,     lfo2Out, eg1Out,  eg2Out,    eg3Out,  master1, audible1, pulseWidth1,
                    master2,  audible2,    pulseWidth2, white, cutoff,  keyGain, vcaSource, {}, {}, {}};
    renderSources(c, context, false);
    renderControls(c, context);

    // Oscillator 1 straight into out, oscillator 2 over its master increments.
    const int count = static_cast<int>(n);
    vco1.processPWMSyncTesting(out.data(), master1.data(), audible1.data(), pulseWidth1.data(), c.saw[0],
                               c.square[0], c.sub[0], count);
    vco2.processPWMSyncTesting(master2.data(), master2.data(), audible2.data(), pulseWidth2.data(), c.saw[1],
                               c.square[1], c.sub[1], count);
    const float *g1 = signals.vco1Gain.data(), *g2 = signals.vco2Gain.data(), *gr = signals.ringGain.data(),
                *gn = signals.noiseGain.data();
    // By now master2 holds the audio of oscillator 2, no longer its increments.
    for (int64_t i = 0; i < n; i += 4) {
        store(out.data() + i, mixVoice(load(out.data() + i), load(master2.data() + i), load(white.data() + i),
                                       load(g1 + i), load(g2 + i), load(gr + i), load(gn + i)));
    }

    // The DC blocker and the smoothing of the amplifier's modulation source
    // run inside the filter's loop (see FilterCompanions).
    Buffer vcaMod(kind);
    const FilterCompanions companions{&dcBlocker, &vcaModFilter, vcaSource.data(), vcaMod.data()};
    // The type is read anew each block. SVF II keeps its state in filterSvf2, which stands still
    // while another type is selected.
    switch (filterType()) {
    case 0:
        filter.process(out, cutoff, signals.shapeHighWeight.buffer, signals.shapeMidWeight.buffer,
                       signals.shapeLowWeight.buffer, sr, &companions);
        break;
    case 1:
        filterSvf2.process(out, cutoff, signals.shapeHighWeight.buffer, signals.shapeMidWeight.buffer,
                           signals.shapeLowWeight.buffer, sr, &companions);
        break;
    default:
        filter.processLadder(out, cutoff, sr, &companions);
        break;
    }

    // This has to follow the filter, whose loop fills vcaMod. At modulation amount 0 the last
    // factor is 1, at amount 1 it is the smoothed source itself; amount 0.5 with the source at 0
    // gives 0.5.
    for (int64_t i = 0; i < n; i += 4) {
        store(out.data() + i, amplify(load(out.data() + i), load(eg3Out.data() + i), load(keyGain.data() + i),
                                      load(vcaMod.data() + i), load(signals.vcaModAmount.data() + i)));
    }
}

int Voice::filterType() const { return params.getInt(param::vcf::type); }

} // namespace Steinberg::Vst::AmbrelSynth
