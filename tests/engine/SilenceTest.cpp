// The engine skips work on silence and on control signals that hold still.
// Every skip must leave the output as it is: two engines play the same script,
// one skipping and one running every stage in full, and every block of both
// channels must be the same to the bit.

#include "engine/PolySynthAudioEngine.h"

#include "params/ParamCache.h"
#include "params/ParamRows.h"
#include "params/ParamTables.h"
#include "performance/Performance.h"
#include "performance/PolySynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

struct Instance {
    explicit Instance(bool skips) : engine(synthesisCache, performanceCache) {
        engine.setSkipsSilence(skips);
        synthesisCache.apply(engine.processor(kSynthesisProcessorId));
        performanceCache.apply(engine.processor(kPerformanceProcessorId));
    }
    ParamCache& cacheOf(const param::Id& p) {
        return p.processorId == kSynthesisProcessorId ? synthesisCache : performanceCache;
    }
    void set(const param::Id& p, float v) {
        cacheOf(p).setFloat(p, v);
        engine.processor(p.processorId)->parameterChanged(p.moduleId, p.paramId, v);
    }
    void setInt(const param::Id& p, int v) {
        cacheOf(p).setInt(p, v);
        engine.processor(p.processorId)->discreteParameterChanged(p.moduleId, p.paramId, v);
    }

    ParamCache synthesisCache{polySynthInfo()};
    ParamCache performanceCache{performanceInfo()};
    PolySynthAudioEngine engine;
};

// What happens before one block: notes at an offset, parameter changes.
using Action = std::function<void(Instance&, uint64_t position)>;
struct Step {
    int block;
    Action action;
};

Action keyOn(int key, int offset) {
    return [=](Instance& i, uint64_t pos) { i.engine.receiveMidiNoteOn(static_cast<int64_t>(pos) + offset, key, 100, 0); };
}
Action keyOff(int key, int offset) {
    return [=](Instance& i, uint64_t pos) { i.engine.receiveMidiNoteOff(static_cast<int64_t>(pos) + offset, key, 0, 0); };
}
Action set(const param::Id& p, float v) {
    return [=](Instance& i, uint64_t) { i.set(p, v); };
}
Action setInt(const param::Id& p, int v) {
    return [=](Instance& i, uint64_t) { i.setInt(p, v); };
}

struct Skips {
    uint64_t chorusSkips, phaserSkips, delaySkips, silentBlocks;
};

// Plays the script on both engines for `blocks` blocks and compares them;
// rateAt gives the host rate of each block (48 kHz without it).
Skips playBoth(const std::vector<Step>& script, int blocks, const char* name,
               const std::function<double(int)>& rateAt = {}) {
    SCOPED_TRACE(name);
    auto skipping = std::make_unique<Instance>(true);
    auto full = std::make_unique<Instance>(false);
    alignas(16) float out[2][2][256];
    Context ctx;
    ctx.sampleRate = 48000.0;
    ctx.tempo = 120.0;
    ctx.ppqPerSample = 120.0 / (60.0 * 48000.0);
    ctx.cycleStart = ctx.cycleEnd = -1.0;
    Skips run{0, 0, 0, 0};
    uint64_t position = 0;
    for (int b = 0; b < blocks; ++b) {
        for (const Step& s : script)
            if (s.block == b) {
                s.action(*skipping, position);
                s.action(*full, position);
            }
        if (rateAt) {
            ctx.sampleRate = rateAt(b);
            ctx.ppqPerSample = 120.0 / (60.0 * ctx.sampleRate);
        }
        ctx.ppqPosition = static_cast<double>(position) * ctx.ppqPerSample;
        float* a[2] = {out[0][0], out[0][1]};
        float* r[2] = {out[1][0], out[1][1]};
        skipping->engine.process(nullptr, a, 256, position, ctx);
        full->engine.process(nullptr, r, 256, position, ctx);
        position += 256;
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp(out[0][ch], out[1][ch], sizeof out[0][ch]) != 0) {
                int k = 0;
                while (std::memcmp(&out[0][ch][k], &out[1][ch][k], sizeof(float)) == 0) ++k;
                ADD_FAILURE() << "block " << b << ", channel " << ch << ", sample " << k << ": "
                              << out[0][ch][k] << " skipping, " << out[1][ch][k] << " in full";
                return run;
            }
        Performance* fx = skipping->engine.builtInEffects();
        run.silentBlocks += fx->lastBlockSilent() ? 1 : 0;
    }
    const Performance* fx = skipping->engine.builtInEffects();
    run.chorusSkips = fx->chorus.skippedBlocks();
    run.phaserSkips = fx->phaser.skippedBlocks();
    run.delaySkips = fx->delay.skippedBlocks();
    // The reference really ran everything.
    const Performance* ref = full->engine.builtInEffects();
    EXPECT_EQ(ref->chorus.skippedBlocks() + ref->phaser.skippedBlocks() + ref->delay.skippedBlocks(), 0u);
    return run;
}

// One key struck after a stretch of silence, released, and struck again once
// everything has come to rest; one voice, so that the released voice's +-0
// sums to +0 with the others.
std::vector<Step> phrase(int start) {
    return {{start, keyOn(60, 37)}, {start + 40, keyOff(60, 101)}, {start + 400, keyOn(67, 0)},
            {start + 430, keyOff(67, 255)}};
}

std::vector<Step> with(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(SilenceSkips, DefaultPatchIsTheSameToTheBitAcrossSilenceAndNotes) {
    // The delay's lines hold the first note's echoes (feedback 0.5, one
    // second) far beyond the end of this run; the chorus at mix 0 comes to
    // rest between the notes.
    const Skips run = playBoth(phrase(60), 700, "default");
    EXPECT_GT(run.chorusSkips, 100u);
    EXPECT_EQ(run.delaySkips, 60u);
    EXPECT_EQ(run.silentBlocks, 60u);
}

TEST(SilenceSkips, EffectsWithTailsResumeBitForBit) {
    // Chorus with mix and the delay with short echoes, so that both tails die
    // to +0 between the notes; then the same with the phaser and "Ping-Pong".
    const std::vector<Step> chorus = {{0, set(param::modFx::mixResonance, 0.6f)}, {0, set(param::modFx::depth, 0.7f)},
                                      {0, set(param::delay::mix, 0.4f)},          {0, set(param::delay::feedback, 0.2f)},
                                      {0, set(param::delay::timeL, 0.05f)},       {0, set(param::delay::timeR, 0.08f)}};
    const Skips c = playBoth(with(chorus, phrase(30)), 900, "chorus");
    EXPECT_GT(c.chorusSkips, 20u);
    EXPECT_GT(c.delaySkips, 20u);

    std::vector<Step> phaser = chorus;
    phaser.push_back({0, setInt(param::modFx::mode, 1)});
    phaser.push_back({0, setInt(param::delay::mode, 2)});
    const Skips p = playBoth(with(phaser, phrase(30)), 900, "phaser");
    EXPECT_GT(p.phaserSkips, 20u);
    EXPECT_GT(p.delaySkips, 20u);
}

TEST(SilenceSkips, ControlChangesInSilenceAndWhileKeysSound) {
    // Ramps that run while nothing sounds (shared signals no voice reads,
    // effect controls on silence), a switch of the modulation effect in
    // silence and back, a key struck in the middle of a ramp, and ramps while
    // it sounds.
    const std::vector<Step> script = {
        {5, set(param::vcf::cutoff, 0.3f)},           {5, set(param::mix::vcoBalance, 0.8f)},
        {6, set(param::vca::level, 0.9f)},            {7, set(param::modFx::depth, 0.1f)},
        {7, set(param::delay::mix, 0.5f)},            {8, set(param::modFx::rate, 0.9f)},
        {20, setInt(param::modFx::mode, 1)},          {21, set(param::modFx::mixResonance, 0.7f)},
        {40, setInt(param::modFx::mode, 0)},          {60, set(param::vcf::cutoff, 0.8f)},
        {60, set(param::delay::feedback, 0.3f)},      {61, keyOn(64, 200)},
        {63, set(param::vcf::shape, 0.7f)},           {64, set(param::modFx::mixResonance, 0.2f)},
        {66, keyOff(64, 3)},                          {70, set(param::delay::timeL, 0.02f)},
        {300, set(param::vco1::pulseWidthMod, 0.4f)}, {301, set(param::modFx::depth, 0.9f)},
        {302, keyOn(48, 128)},                        {303, set(param::vca::modulationMod, 0.5f)},
        {330, keyOff(48, 0)},
    };
    playBoth(script, 600, "ramps");
    // The same while the host rate changes between blocks, in silence and
    // while keys sound.
    playBoth(script, 600, "ramps at changing rates", [](int b) { return b < 100 ? 44100.0 : b < 320 ? 96000.0 : 48000.0; });
}

TEST(SilenceSkips, RestingVoicesLeftOutOfTheSumGiveTheSameSynthesisBlock) {
    // The sum of the voices straight from the synthesis processor, before the
    // decimator hides the sign of a zero: a released voice gives +-0 through
    // its amplifier envelope at rest, the resting voices +0, and the sum with
    // them left out must match the full sum to the bit (its -0 made +0). So
    // must the peak meter, which decays on its own while every voice rests.
    Instance skipping(true), full(false);
    Context ctx;
    ctx.sampleRate = 96000.0;
    ctx.tempo = 120.0;
    ctx.ppqPerSample = 120.0 / (60.0 * 96000.0);
    for (int b = 0; b < 300; ++b) {
        for (Instance* i : {&skipping, &full}) {
            SynthBase* synth = i->engine.synthProcessor();
            if (b == 3) synth->noteOn(62, 0.8f, 17);
            if (b == 10) synth->noteOff(62, 40);
            // A new poly mode silences every voice at once: the peak then
            // decays while all of them rest.
            if (b == 20) i->setInt(param::performanceGlobal::polyMode, 0);
            if (b == 200) synth->noteOn(69, 0.5f, 0);
            if (b == 230) synth->noteOff(69, 0);
        }
        Buffer a(skipping.engine.oversampledKind), r(full.engine.oversampledKind);
        skipping.engine.synthProcessor()->audioProcess(nullptr, 0, &a, 1, ctx);
        full.engine.synthProcessor()->audioProcess(nullptr, 0, &r, 1, ctx);
        ASSERT_EQ(0, std::memcmp(a.data(), r.data(), static_cast<size_t>(a.frames()) * sizeof(float))) << "block " << b;
        ASSERT_EQ(skipping.engine.polySynth()->getPeakLevel(), full.engine.polySynth()->getPeakLevel()) << "block " << b;
        if (b == 21) {
            EXPECT_GT(full.engine.polySynth()->getPeakLevel(), 0.0f);
        }
    }
}
