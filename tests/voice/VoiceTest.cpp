#include "voice/Voice.h"

#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/SharedControlSignals.h"
#include "voice/Analysis.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
constexpr double kRate = 96000.0;  // the synthesis rate of a 48 kHz host

// One voice with everything it reads, set up as the synthesis processor does
// with the table defaults: oscillator 1 alone, the filter open.
struct VoiceRig : BufferPool {
    VoiceRig() {
        signals = std::make_unique<SharedControlSignals>(kind);
        voice = std::make_unique<Voice>(VoiceResources{*signals, cache, random, prng});

        // Envelope times, LFO rates and filter settings as the voice allocator pushes them.
        for (EG* eg : {&voice->eg1, &voice->eg2, &voice->eg3}) {
            eg->setAttack(0.0);
            eg->setDecay(0.5);
            eg->setRelease(0.05);
            eg->setSustain(1.0f);
            eg->velocitySens = 0.5;
        }
        voice->lfo1.rate = voice->lfo2.rate = 0.5f;
        voice->filter.setSlope(1);
        voice->filterSvf2.setSlope(1);
        voice->filter.setResonance(0.0f);
        voice->filterSvf2.setResonance(0.0f);

        signals->cutoff.setTarget(0.875f);  // "Cutoff" 1: wide open
        signals->cutoffKeyTracking.setTarget(1.0f);
        signals->cutoffEnvAmount.setTarget(0.0f);
        signals->vco1Gain.setTarget(1.0f);
        signals->vco2Gain.setTarget(0.0f);
        settle();
    }

    // Lets every shared signal reach its target.
    void settle() {
        for (int i = 0; i < 40; ++i) signals->render(static_cast<float>(kRate));
    }

    // Renders `blocks` blocks of 512 samples, the signals first as the owner does.
    std::vector<float> render(int blocks) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            signals->render(static_cast<float>(kRate));
            Buffer block(kind);
            Context ctx;
            ctx.sampleRate = kRate;
            ctx.ppqPerSample = 120.0 / (60.0 * kRate);
            voice->update(block, ctx);
            out.insert(out.end(), block.data(), block.data() + 512);
        }
        return out;
    }

    ParamCache cache{polySynthInfo()};
    RandomSource random;
    PRNG prng;
    std::unique_ptr<SharedControlSignals> signals;
    std::unique_ptr<Voice> voice;
};

// Frequency from the mean distance of upward zero crossings, with linear
// interpolation between samples.
double frequencyOf(const std::vector<float>& x, size_t from, double rate) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + static_cast<double>(x[i - 1] / (x[i - 1] - x[i])));
    if (crossings.size() < 3) return 0.0;
    return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}
} // namespace

TEST(Voice, KeyboardVoltageAndKeyGain) {
    VoiceRig rig;
    Voice& v = *rig.voice;
    EXPECT_FLOAT_EQ(v.kbVoltageForNote(69, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(v.kbVoltageForNote(21, 0.0f), 0.0f);
    rig.cache.setInt(param::synthesisGlobal::transpose, 12);  // "Transpose" +12
    EXPECT_FLOAT_EQ(v.kbVoltageForNote(69, 0.0f), 0.625f);
    rig.cache.setInt(param::synthesisGlobal::transpose, 0);
    rig.cache.setFloat(param::synthesisGlobal::fine, 100.0f);  // "Fine" +100 cents
    EXPECT_FLOAT_EQ(v.kbVoltageForNote(69, 0.0f), 0.5f + 1.0f / 96.0f);
    rig.cache.setFloat(param::synthesisGlobal::fine, 0.0f);

    // "VCA" "KB Tracking" 0.3: a gain target of 2^-1.5 at key 84, 1 at 24 and below.
    v.setGainForNote(84);
    EXPECT_NEAR(v.keyGainSmoother.nextTarget, 0.35355, 1e-4);
    v.setGainForNote(24);
    EXPECT_FLOAT_EQ(v.keyGainSmoother.nextTarget, 1.0f);
    v.setGainForNote(3);
    EXPECT_FLOAT_EQ(v.keyGainSmoother.nextTarget, 1.0f);
}

// The key-tracking gain of a note: where the voice starts from silence it is
// the note's own from the first sample; a note on a sounding voice moves the
// gain there over 10 ms, from wherever the sounding note had it.
TEST(Voice, KeyGainStartsAtTheNotesOwnFromSilenceAndMovesOnARetrigger) {
    VoiceRig rig;
    Voice& v = *rig.voice;
    rig.cache.setFloat(param::vca::kbTracking, 1.0f);  // "VCA" "KB Tracking" 1: -6 dB per octave above key 24
    const auto gainOf = [](int key) { return std::exp2(-static_cast<float>(key - 24) / 12.0f); };
    const auto firstBlockGains = [&] {
        // The gain the amplifier applies, sample by sample, in the next block.
        ParamSmootherLinear probe = v.keyGainSmoother;
        Buffer gains(rig.kind);
        probe.process(gains, static_cast<float>(kRate));
        return std::vector<float>(gains.data(), gains.data() + 512);
    };
    struct Step {
        const char* what;
        int key;
        bool fromSilence;
    };
    const Step steps[] = {
        {"a voice that never played", 96, true},
        {"a retrigger while the note sounds", 36, false},
        {"a note after the release has ended", 60, true},
        {"a note after a change of poly mode silenced the voice", 84, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const float before = v.keyGainSmoother.current;
        if (step.key == 60) {
            v.noteOff(36, 0);
            rig.render(30);  // release 0.05: silent within a few milliseconds
            ASSERT_EQ(v.eg3.level, 0.0);
        }
        if (step.key == 84) v.gate = false;
        v.noteOn(step.key, 1.0f, 0.0f, -1.0f, 100);
        const std::vector<float> gains = firstBlockGains();
        if (step.fromSilence) {
            for (float g : gains) ASSERT_EQ(g, gainOf(step.key));
        } else {
            EXPECT_EQ(gains[0], before);
            // 10 ms is 960 samples: a little over half way after one block.
            const float halfWay = 0.5f * (before + gainOf(step.key));
            EXPECT_LT(std::fabs(gains[511] - gainOf(step.key)), std::fabs(halfWay - gainOf(step.key)));
            EXPECT_GT(std::fabs(gains[511] - gainOf(step.key)), 0.0f);
        }
        rig.render(4);  // 20 ms: every move has ended
        EXPECT_EQ(v.keyGainSmoother.current, gainOf(step.key));
    }
}

TEST(Voice, EnvelopeTimesFollowTheKeyAndASmallRandomSpread) {
    VoiceRig rig;
    // "KB Tracking" 0.5 (the default): one octave above key 69 scales the
    // times by 2^-0.5, lengthened by the random 0 to 5 %.
    rig.voice->noteOn(81, 1.0f, 0.0f, -1.0f, 0);
    for (const EG* eg : {&rig.voice->eg1, &rig.voice->eg2, &rig.voice->eg3}) {
        EXPECT_GE(eg->nextTimeScale, std::exp2(-0.5) * 0.9999);
        EXPECT_LE(eg->nextTimeScale, std::exp2(-0.5) * 1.0501);
    }
    EXPECT_NE(rig.voice->eg1.nextTimeScale, rig.voice->eg2.nextTimeScale);
}

TEST(Voice, NeverStartedIsSilentAndStill) {
    VoiceRig rig;
    const auto out = rig.render(3);
    for (float x : out) ASSERT_EQ(x, 0.0f);
    EXPECT_FALSE(rig.voice->gate);
    EXPECT_FALSE(rig.voice->renderOnce);
}

TEST(Voice, PlaysTheKeyAtItsPitchFromItsSample) {
    VoiceRig rig;
    rig.render(1);
    rig.voice->noteOn(69, 1.0f, 0.0f, -1.0f, 100);
    const auto out = rig.render(40);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
    bool sounding = false;
    for (int i = 100; i < 100 + 14 + 300; ++i) sounding |= out[static_cast<size_t>(i)] != 0.0f;
    EXPECT_TRUE(sounding) << "no sound within one cycle and the oscillator's delay";
    // 27.5 Hz x fastExp2(4), exactly 440 Hz: within 0.05 cent, as measured
    // from the zero crossings of the voice's output.
    const double f = frequencyOf(out, 4096, kRate);
    EXPECT_LT(std::fabs(1200.0 * std::log2(f / 440.0)), 0.05) << f;
}

TEST(Voice, ReleaseFadesToExactSilence) {
    VoiceRig rig;
    rig.voice->noteOn(60, 1.0f, 0.0f, -1.0f, 0);
    rig.render(8);
    rig.voice->noteOff(60, 0);
    const auto out = rig.render(8);
    EXPECT_NE(out[0], 0.0f);
    // Release 0.05 is a half-life of about 0.6 ms: silence well within 20 ms.
    for (size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(Voice, GlidesFromTheGivenVoltageAndJumpsWithout) {
    VoiceRig rig;
    Voice& v = *rig.voice;
    v.pitchSmoother.timeConstant = 0.1f;  // a portamento of about 0.46
    v.pitchSmoother.invalidateRate();
    v.noteOn(57, 1.0f, 0.0f, -1.0f, 0);
    rig.render(1);
    EXPECT_FLOAT_EQ(v.pitchSmoother.current, v.kbVoltageForNote(57, 0.0f));  // no glide: a jump
    v.noteOn(69, 1.0f, 0.0f, v.pitchSmoother.current, 0);
    rig.render(1);
    const float early = v.pitchSmoother.current;
    rig.render(200);
    EXPECT_GT(early, v.kbVoltageForNote(57, 0.0f));
    EXPECT_LT(early, v.kbVoltageForNote(69, 0.0f) - 0.05f);
    EXPECT_NEAR(v.pitchSmoother.current, 0.5f, 1e-4f);
}

TEST(Voice, RetriggerContinuesWithoutAClick) {
    VoiceRig rig;
    rig.voice->noteOn(60, 1.0f, 0.0f, -1.0f, 0);
    auto out = rig.render(20);
    rig.voice->noteOn(60, 1.0f, 0.0f, -1.0f, 200);
    const auto after = rig.render(4);
    out.insert(out.end(), after.begin(), after.end());
    // The largest step around the retrigger is no larger than the waveform's own.
    float before = 0.0f, around = 0.0f;
    const size_t at = 20 * 512 + 200;
    for (size_t i = 5000; i < at - 50; ++i) before = std::max(before, std::fabs(out[i] - out[i - 1]));
    for (size_t i = at - 50; i < at + 200; ++i) around = std::max(around, std::fabs(out[i] - out[i - 1]));
    EXPECT_LE(around, before * 1.05f);
}

TEST(Voice, ModulationRoutingCases) {
    {
        // VCA modulation 1 from LFO1 while LFO1 is at 0 silences the voice.
        VoiceRig rig;
        rig.signals->vcaModAmount.setTarget(1.0f);
        rig.settle();
        rig.cache.setInt(param::vca::modulationModSource, 0);  // "VCA" source LFO1
        rig.voice->lfo1.waveform = 3;         // square, but a rate that never leaves its first half...
        rig.voice->lfo1.rate = 0.0f;
        rig.voice->lfo1.phase = 0.6f;         // ...in its low half: output 0
        rig.voice->noteOn(60, 1.0f, 0.0f, -1.0f, 0);
        const auto out = rig.render(10);
        float peak = 0.0f;
        for (size_t i = 2048; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
        EXPECT_LT(peak, 1e-3f);
    }
    {
        // Mix/Ring 1 and Noise 0: the mixer gives the ring product only; with
        // oscillator 2 silent (saw gain 0, square gain 0 needs "Waveform" out
        // of reach), check instead that gains of 0 mute the voice.
        VoiceRig rig;
        rig.signals->vco1Gain.setTarget(0.0f);
        rig.settle();
        rig.voice->noteOn(60, 1.0f, 0.0f, -1.0f, 0);
        const auto out = rig.render(6);
        for (float x : out) ASSERT_EQ(x, 0.0f);
    }
}

TEST(Voice, EveryFilterTypeStaysFinite) {
    for (int type : {0, 1, 2, 7}) {
        for (int slope : {0, 1}) {
            VoiceRig rig;
            rig.cache.setInt(param::vcf::type, type);
            rig.voice->filter.setSlope(slope);
            rig.voice->filterSvf2.setSlope(slope);
            rig.voice->filter.setResonance(1.0f);
            rig.voice->filterSvf2.setResonance(1.0f);
            rig.signals->noiseGain.setTarget(1.0f);
            rig.settle();
            for (int key : {0, 60, 127}) rig.voice->noteOn(key, 1.0f, 0.0f, -1.0f, 0);
            const auto out = rig.render(20);
            for (float x : out) {
                ASSERT_TRUE(std::isfinite(x)) << type;
                ASSERT_LT(std::fabs(x), 50.0f) << type;
            }
        }
    }
}
