// Four voices rendered together in vector lanes against the same four voices
// rendered one at a time by Voice::update and summed in index order: the two
// must agree bit for bit, whatever each voice's state, settings and notes
// (hard sync, pulse-width modulation, retriggers, a voice that never starts,
// one silenced and restarted).

#include "voice/VoiceLanes.h"

#include "engine/Buffer.h"
#include "params/ParamCache.h"
#include "params/ParamRows.h"
#include "params/ParamTables.h"
#include "performance/SharedControlSignals.h"
#include "voice/Lfo.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"
#include "voice/Voice.h"
#include "support/BufferPool.h"
#include "support/SubnormalsOn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

constexpr double kRate = 96000.0;

// Four voices with everything they read.
struct QuadRig {
    QuadRig() {
        signals = std::make_unique<SharedControlSignals>(pool.kind);
        const VoiceResources r{*signals, cache, random, prng};
        for (auto& v : voices) v = std::make_unique<Voice>(r);
        for (int k = 0; k < 4; ++k) pointers[k] = voices[k].get();
        lanes = std::make_unique<VoiceLanes>(r);
    }
    Context context() const {
        Context c;
        c.sampleRate = kRate;
        c.ppqPerSample = 120.0 / (60.0 * kRate);
        return c;
    }
    std::vector<float> blockTogether() {
        signals->render(static_cast<float>(kRate));
        Buffer out(pool.kind);
        out.fill(123.0f);
        lanes->process(pointers, 4, out, context());
        return {out.data(), out.data() + out.frames()};
    }
    std::vector<float> blockAlone() {
        signals->render(static_cast<float>(kRate));
        Buffer sum(pool.kind), single(pool.kind);
        voices[0]->update(sum, context());
        for (int k = 1; k < 4; ++k) {
            voices[k]->update(single, context());
            sum += single;
        }
        return {sum.data(), sum.data() + sum.frames()};
    }

    BufferPool pool;
    ParamCache cache{polySynthInfo()};
    RandomSource random;
    PRNG prng;
    std::unique_ptr<SharedControlSignals> signals;
    std::unique_ptr<Voice> voices[4];
    Voice* pointers[4] = {};
    std::unique_ptr<VoiceLanes> lanes;
};

struct Case {
    const char* name;
    int type;   // "VCF" "Type"
    int slope;  // 0 12 dB, 1 24 dB
};

void setUp(QuadRig& rig, const Case& c) {
    rig.cache.setInt(param::vcf::type, c.type);
    rig.cache.setFloat(param::vco1::waveform, 0.4f);
    rig.cache.setFloat(param::vco2::subOsc, 0.6f);
    rig.cache.setInt(param::vca::modulationModSource, 1);  // LFO2
    rig.signals->vcaModAmount.setTarget(0.5f);
    // Hard sync on oscillator 1 (its sync pitch a fifth and more above),
    // pulse-width modulation from LFO1 on oscillator 2.
    rig.cache.setInt(param::vco1::syncDetuneModSource, 0);
    rig.signals->vco1SyncDetuneMod.setTarget(0.08f);
    rig.cache.setInt(param::vco2::pulseWidthModSource, 1);
    rig.signals->vco2PulseWidthMod.setTarget(0.9f);
    rig.cache.setFloat(param::vco2::waveform, 0.8f);
    rig.signals->cutoff.setTarget(0.55f);
    rig.cache.setInt(param::vcf::modulationModSource, 2);  // EG1
    rig.signals->cutoffModAmount.setTarget(0.2f);
    rig.signals->cutoffEnvAmount.setTarget(0.3f);
    rig.signals->noiseGain.setTarget(0.2f);
    rig.signals->shapeMidWeight.setTarget(0.75f);
    rig.signals->shapeLowWeight.setTarget(0.25f);
    rig.signals->shapeHighWeight.setTarget(0.0f);
    for (int k = 0; k < 4; ++k) {
        Voice& v = *rig.voices[k];
        v.filter.setSlope(c.slope);
        v.filterSvf2.setSlope(c.slope);
        // A different resonance in every lane, up to self-oscillation.
        const float r = 0.35f * static_cast<float>(k);
        v.filter.setResonance(r);
        v.filterSvf2.setResonance(r);
        v.lfo2.rate = 0.2f + 0.1f * static_cast<float>(k);
        // Sample and hold draws from the shared source: the voices must draw
        // in the same order together as alone.
        v.lfo1.waveform = Lfo::kSampleHold;
        v.lfo1.rate = 0.9f;
        v.eg1.setInvert(k % 2 == 1);
        for (EG* eg : {&v.eg1, &v.eg2, &v.eg3}) {
            eg->setAttack(0.05);
            eg->setRelease(0.1);
        }
    }
}

uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

TEST(VoiceLanes, FourVoicesTogetherGiveTheSumOfEachAlone) {
    const SubnormalsOn subnormals;
    const Case cases[] = {{"SVF I 12 dB", 0, 0}, {"SVF I 24 dB", 0, 1},  {"SVF II 12 dB", 1, 0},
                          {"SVF II 24 dB", 1, 1}, {"T-Ladder", 2, 1}};
    for (const Case& c : cases) {
        QuadRig together, alone;
        for (QuadRig* rig : {&together, &alone}) {
            setUp(*rig, c);
            // Voice 2 is never started: it renders its first block, then rests.
            rig->voices[0]->noteOn(36, 1.0f, 0.0f, -1.0f, 0);
            rig->voices[1]->noteOn(60, 0.6f, 12.0f, -1.0f, 100);
            rig->voices[3]->noteOn(96, 0.9f, -7.0f, -1.0f, 511);
        }
        for (int block = 0; block < 120; ++block) {
            for (QuadRig* rig : {&together, &alone}) {
                if (block == 10) rig->voices[1]->noteOff(60, 17);
                if (block == 30) rig->voices[0]->noteOn(48, 0.3f, 0.0f, 0.25f, 300);  // retrigger with glide
                if (block == 40) rig->voices[3]->gate = false;  // silenced as by a change of poly mode
                if (block == 60) rig->voices[3]->noteOn(24, 1.0f, 0.0f, -1.0f, 5);
            }
            const std::vector<float> a = together.blockTogether(), b = alone.blockAlone();
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(bitsOf(a[i]), bitsOf(b[i])) << c.name << ", block " << block << ", sample " << i;
        }
        // The states the lanes stored back are the voices' own.
        for (int k = 0; k < 4; ++k) {
            const Voice &x = *together.voices[k], &y = *alone.voices[k];
            EXPECT_EQ(bitsOf(x.vco1.phase), bitsOf(y.vco1.phase)) << c.name << " voice " << k;
            EXPECT_EQ(x.vco2.correctionCount, y.vco2.correctionCount) << c.name << " voice " << k;
            EXPECT_EQ(bitsOf(x.filter.stage2.low), bitsOf(y.filter.stage2.low)) << c.name << " voice " << k;
            EXPECT_EQ(bitsOf(x.filterSvf2.stage2.band), bitsOf(y.filterSvf2.stage2.band)) << c.name;
            EXPECT_EQ(bitsOf(x.filter.ladder.s3), bitsOf(y.filter.ladder.s3)) << c.name;
            EXPECT_EQ(bitsOf(x.dcBlocker.lastOutput), bitsOf(y.dcBlocker.lastOutput)) << c.name;
            EXPECT_EQ(bitsOf(x.vcaModFilter.state), bitsOf(y.vcaModFilter.state)) << c.name;
        }
    }
}

TEST(VoiceLanes, VoicesWithDifferentSlopesDoNotRenderTogether) {
    QuadRig rig;
    EXPECT_TRUE(VoiceLanes::canRender(rig.pointers, 4, 512));
    EXPECT_FALSE(VoiceLanes::canRender(rig.pointers, 4, 1024)) << "longer than the lanes' buffers";
    rig.voices[2]->filterSvf2.setSlope(1);
    EXPECT_FALSE(VoiceLanes::canRender(rig.pointers, 4, 512));
}

} // namespace
