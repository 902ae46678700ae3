/*
 * Checks the laws that turn parameter values into gains, weights and offsets, and how the peak
 * meter reads. A rig applies the table values to a synth inside a real engine; a test then changes
 * parameters, renders blocks and reads the shared control signals. One block is 256 host frames
 * but 512 control samples, so index 511 is the last value of a block. Gains glide, so they are
 * read after enough blocks, or the smoother's target is read directly.
 */
#include "performance/PolySynth.h"

#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/VUMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// The synthesis processor inside an engine, with every table value applied.
struct SynthRig {
    // The caches are initialised before this body runs, and the engine must exist before synth()
    // is called.
    SynthRig() {
        engine = std::make_unique<PolySynthAudioEngine>(synthesisCache, performanceCache);
        synthesisCache.apply(synth());
    }
    // An unchecked downcast: it holds only while the engine's synth processor is a PolySynth.
    PolySynth* synth() { return static_cast<PolySynth*>(engine->synthProcessor()); }
    SharedControlSignals& signals() { return synth()->controlSignals(); }
    // Renders blocks until every smoother has arrived.
    void settle(int blocks = 40) {
        // Static, so all rigs write into the same two buffers; the tests never look at this audio.
        alignas(16) static float l[256], r[256];
        float* out[2] = {l, r};
        Context ctx;
        // position is raised before each call, so the first block gets 256 and a later settle
        // carries on from there. The default 40 blocks are 20480 control samples, against 960 for
        // a ten millisecond ramp.
        for (int i = 0; i < blocks; ++i) engine->process(nullptr, out, 256, position += 256, ctx);
    }

    // The engine is constructed from both caches, so they are declared ahead of it: members are
    // destroyed in reverse order, and the engine goes first.
    ParamCache synthesisCache{polySynthInfo()};
    ParamCache performanceCache{performanceInfo()};
    std::unique_ptr<PolySynthAudioEngine> engine;
    uint64_t position = 0;
};
} // namespace

TEST(PolySynth, DefaultsReachTheSharedSignals) {
    SynthRig rig;
    rig.settle();
    SharedControlSignals& s = rig.signals();
    EXPECT_NEAR(s.cutoff[511], 0.625f, 1e-5f);
    EXPECT_FLOAT_EQ(s.cutoffKeyTracking[511], 1.0f);
    EXPECT_FLOAT_EQ(s.cutoffEnvAmount[511], 0.0f);
    EXPECT_FLOAT_EQ(s.shapeLowWeight[511], 1.0f);
    EXPECT_FLOAT_EQ(s.shapeMidWeight[511], 0.0f);
    EXPECT_FLOAT_EQ(s.vco1Gain[511], 0.75f);
    EXPECT_FLOAT_EQ(s.vco2Gain[511], 0.75f);
    EXPECT_FLOAT_EQ(s.ringGain[511], 0.0f);
    EXPECT_EQ(s.pitchVcoSelect, 1);
    // "VCO 2" "Fine" -5 cents: (0 + -5 x 0.01) / 96.
    EXPECT_FLOAT_EQ(s.vco2PitchOffset, -0.05f / 96.0f);
}

// The table describes two crossfades in a row: ring against the oscillators, then noise against
// that result. Half way, each side stands at 0.75 rather than 0.5. In the last row mixRing 1 mutes
// both oscillators whatever the balance, and noise 0.5 leaves ring and noise at 0.75 each.
TEST(PolySynth, MixerGainLaw) {
    struct Case {
        float balance, mixRing, noise;
        float vco1, vco2, ring, white;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},      {0.5f, 0.0f, 0.0f, 0.75f, 0.75f, 0.0f, 0.0f},
        {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},      {0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
        {0.3f, 1.0f, 0.5f, 0.0f, 0.0f, 0.75f, 0.75f},
    };
    for (const auto& c : cases) {
        SynthRig rig;
        rig.synth()->parameterChanged(param::mix::vcoBalance.moduleId, param::mix::vcoBalance.paramId, c.balance);
        rig.synth()->parameterChanged(param::mix::mixRing.moduleId, param::mix::mixRing.paramId, c.mixRing);
        rig.synth()->parameterChanged(param::mix::noise.moduleId, param::mix::noise.paramId, c.noise);
        rig.settle();
        SharedControlSignals& s = rig.signals();
        EXPECT_NEAR(s.vco1Gain[511], c.vco1, 1e-6f);
        EXPECT_NEAR(s.vco2Gain[511], c.vco2, 1e-6f);
        EXPECT_NEAR(s.ringGain[511], c.ring, 1e-6f);
        EXPECT_NEAR(s.noiseGain[511], c.white, 1e-6f);
    }
}

// Low hands over to mid in the lower half of the range, mid to high in the upper half. The rows
// fit a square: at 0.25 low is (1 - 2 x 0.25)^2 = 0.25 and mid is the remaining 0.75.
TEST(PolySynth, ShapeLawWeightsSumToOne) {
    struct Case {
        float shape, low, mid, high;
    } cases[] = {{0.0f, 1.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.75f, 0.0f}, {0.5f, 0.0f, 1.0f, 0.0f},
                 {0.75f, 0.0f, 0.75f, 0.25f}, {1.0f, 0.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        SynthRig rig;
        rig.synth()->parameterChanged(param::vcf::shape.moduleId, param::vcf::shape.paramId, c.shape);
        rig.settle();
        SharedControlSignals& s = rig.signals();
        EXPECT_NEAR(s.shapeLowWeight[511], c.low, 1e-6f);
        EXPECT_NEAR(s.shapeMidWeight[511], c.mid, 1e-6f);
        EXPECT_NEAR(s.shapeHighWeight[511], c.high, 1e-6f);
    }
}

TEST(PolySynth, LevelPortamentoAndScalarLaws) {
    SynthRig rig;
    PolySynth& p = *rig.synth();
    // "VCA" "Level" 1 with four voices
    p.parameterChanged(param::vca::level.moduleId, param::vca::level.paramId, 1.0f);
    EXPECT_FLOAT_EQ(p.outputLevelSmoother().nextTarget, 0.5f);
    // "PITCH" "Modulation Mod": x^2 / 8
    p.parameterChanged(param::pitch::modulationMod.moduleId, param::pitch::modulationMod.paramId, 0.5f);
    EXPECT_FLOAT_EQ(rig.signals().pitchModAmount.smoother.nextTarget, 0.03125f);
    // "VCF" "KB Tracking": 2x
    p.parameterChanged(param::vcf::kbTracking.moduleId, param::vcf::kbTracking.paramId, 0.25f);
    EXPECT_FLOAT_EQ(rig.signals().cutoffKeyTracking.smoother.nextTarget, 0.5f);
    // "Portamento": x^3 seconds
    p.parameterChanged(param::synthesisGlobal::portamento.moduleId, param::synthesisGlobal::portamento.paramId, 0.5f);
    for (int v = 0; v < 4; ++v) {
        // 0.5 cubed is 0.125 s, and it has to reach all four voices.
        EXPECT_FLOAT_EQ(p.voiceAllocator().voice(v).pitchSmoother.timeConstant, 0.125f);
        EXPECT_EQ(p.voiceAllocator().voice(v).pitchSmoother.lastSampleRate, 0.0f);
    }
    p.discreteParameterChanged(param::vco2::detune.moduleId, param::vco2::detune.paramId, -7);
    p.parameterChanged(param::vco2::fine.moduleId, param::vco2::fine.paramId, 50.0f);
    p.discreteParameterChanged(param::pitch::vco.moduleId, param::pitch::vco.paramId, 2);  // "PITCH" "VCO" = "2"
    // A single block covers only 512 of a ramp's 960 samples, so the exact values below also show
    // that neither the offset nor the selection glides.
    rig.settle(1);
    // Detune counts semitones and fine counts cents: -7 and 50 x 0.01 add up to -6.5, which is
    // then divided by 96.
    EXPECT_FLOAT_EQ(rig.signals().vco2PitchOffset, (-7.0f + 0.5f) / 96.0f);
    EXPECT_EQ(rig.signals().pitchVcoSelect, 2);
}

TEST(PolySynth, NoteOffsetsAreDoubledForTheVoices) {
    SynthRig rig;
    PolySynth& p = *rig.synth();
    p.noteOn(60, 1.0f, 10);
    // Host frame 10 is sample 20 for the voices, which run at twice the host rate.
    EXPECT_EQ(p.voiceAllocator().voice(0).eg3.eventOffset, 20);
    p.noteOff(60, 10);
    EXPECT_EQ(p.voiceAllocator().voice(0).eg3.eventOffset, 20);
}

TEST(PolySynth, ParameterChangesGlideOverTenMilliseconds) {
    SynthRig rig;
    // The gain must rest at its default 0.75 first, or the ramp below would start from somewhere
    // else.
    rig.settle();
    // balance to oscillator 1
    rig.synth()->parameterChanged(param::mix::vcoBalance.moduleId, param::mix::vcoBalance.paramId, 0.0f);
    rig.settle(1);
    // 512 of the 960 samples of the ramp: about half way, not at once.
    EXPECT_FLOAT_EQ(rig.signals().vco1Gain[0], 0.75f);
    // The ramp's first sample still holds the old value, so sample 511 has taken 511 of 960 steps:
    // about 0.883.
    EXPECT_NEAR(rig.signals().vco1Gain[511], 0.75f + 0.25f * 511.0f / 960.0f, 1e-4f);
    // Three blocks make 1536 samples in all, past the end of the ramp.
    rig.settle(2);
    EXPECT_FLOAT_EQ(rig.signals().vco1Gain[511], 1.0f);
}

TEST(PeakMeter, HoldsDecaysAndFloors) {
    VUMeter meter(1);
    alignas(16) float block[512] = {};
    float* ch[1] = {block};
    block[100] = -0.8f;
    block[300] = 0.5f;
    meter.process(ch, 512, 96000.0);
    // The sign is dropped, and the smaller 0.5 later in the block does not replace the peak.
    EXPECT_EQ(meter.getPeakValue(0), 0.8f);
    block[100] = 0.0f;
    block[300] = 0.0f;
    // Silence after a peak of 1 at 96 kHz in 512-sample blocks reads 0.1 after 1.7 s.
    block[0] = 1.0f;
    meter.process(ch, 512, 96000.0);
    block[0] = 0.0f;
    // 163200 / 512 is 318.75, rounded to 319 blocks; the tolerance below takes up the difference.
    const int blocks = static_cast<int>(std::lround(96000.0 * 1.7 / 512.0));
    for (int i = 0; i < blocks; ++i) meter.process(ch, 512, 96000.0);
    EXPECT_NEAR(meter.getPeakValue(0), 0.1f, 2e-3f);
    // Another 34 s at that rate of decay would leave about 1e-21, which a float can still hold, so
    // an exact 0 shows the floor at work.
    for (int i = 0; i < 20 * blocks; ++i) meter.process(ch, 512, 96000.0);
    EXPECT_EQ(meter.getPeakValue(0), 0.0f);
    // An empty block must leave the reading at 0.
    meter.process(ch, 0, 96000.0);
    EXPECT_EQ(meter.getPeakValue(0), 0.0f);
}

TEST(PeakMeter, DecibelsOfThePeak) {
    // 1e-6 is exactly -120 dB, and that is also the floor, so 0 gives the same number instead of
    // minus infinity.
    EXPECT_EQ(gain2dBf(1e-6), -120.0);
    EXPECT_EQ(gain2dBf(0.0), -120.0);
    EXPECT_DOUBLE_EQ(gain2dBf(1.0), 0.0);
    EXPECT_NEAR(gain2dBf(0.5), -6.0206, 1e-4);
    SynthRig rig;
    // Nothing has been rendered yet, so the level sits on the floor.
    EXPECT_EQ(rig.synth()->getPeakLevelDB(), -120.0f);
}

TEST(PeakMeter, TakesTheLargestMagnitudeAnywhereInTheBlockAndSkipsNaNs) {
    // Blocks of any length, the peak in the four-sample part or in the tail,
    // NaN samples among them: the meter reads what a sample-by-sample fmax does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1 and 3 have only a tail, 4 and 64 have none, and the others have both: 511 is 508 + 3.
    for (int frames : {1, 3, 4, 7, 13, 64, 511}) {
        for (int at = 0; at < frames; at += 3) {
            // A new meter for each case, so no earlier peak is held over.
            VUMeter meter(1);
            std::vector<float> block(static_cast<size_t>(frames) + 1, 0.0f);
            for (int i = 0; i < frames; ++i) block[static_cast<size_t>(i) + 1] = 0.01f * static_cast<float>(i % 5) - 0.02f;
            block[static_cast<size_t>(at) + 1] = -0.9f;
            // The NaN follows the peak and wraps to the front when the peak is last: with 7 frames
            // and at = 6 it lands on 0. Above two frames it cannot overwrite the peak.
            if (frames > 2) block[static_cast<size_t>((at + 1) % frames) + 1] = nan;
            float* ch[1] = {block.data() + 1};  // not 16-byte aligned
            meter.process(ch, frames, 96000.0);
            float want = 0.0f;
            // std::fmax returns the other operand when one is NaN, which is the behaviour asked of
            // the meter.
            for (int i = 0; i < frames; ++i) want = std::fmax(want, std::fabs(ch[0][i]));
            EXPECT_EQ(meter.getPeakValue(0), want) << frames << " frames, peak at " << at;
        }
    }
}
