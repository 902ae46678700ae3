/*
 * Tests the synth engine from outside, block by block, plus its soft clipper, its note router and
 * its buffer pool. The first group of engine tests starts without processors and installs a
 * recording synth, so what the engine delivers can be read back with exact frames and offsets. The
 * second group runs the built-in processors under a held chord to measure how much of the pool
 * they take. Time is an absolute frame position that must advance by 256 from one block to the
 * next, because queued notes are matched against it.
 */
#include "engine/PolySynthAudioEngine.h"

#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "support/RecordingSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Steinberg::Vst::AmbrelSynth;
using Steinberg::Vst::AmbrelSynth::testing::RecordingSynth;

// Up to 0.1 the input passes unchanged; above that the excess e becomes e / (e * 1.6474465 + 1),
// with the sign kept. For 0.2 the excess is 0.1, giving 0.1 + 0.1 / 1.16474 = 0.18586. The curve
// levels off near 0.1 + 1 / 1.6474465 = 0.707, which the input 100 approaches.
TEST(Softclip, KneeAndCeiling) {
    struct Case {
        float in, out;
    } cases[] = {{0.05f, 0.05f}, {0.2f, 0.1f + 0.1f / (0.1f * 1.6474465f + 1.0f)}, {-0.2f, -0.18586f},
                 {1.0f, 0.4627f}, {100.0f, 0.70333f}, {0.0f, 0.0f}};
    alignas(16) float block[8];
    for (const auto& c : cases) {
        EXPECT_NEAR(Softclip::clip(c.in), c.out, 2e-4f) << c.in;
        for (float& x : block) x = c.in;
        Softclip().process(block, 8);
        // Block and single-sample clipping must agree exactly, not just closely. Index 5 lies
        // beyond the first four samples.
        EXPECT_EQ(block[5], Softclip::clip(c.in));
    }
}

namespace {
// The caches are declared before the engine because it is constructed from them, and members are
// destroyed in reverse order, so they also outlive it.
struct EngineFixture : ::testing::Test {
    ParamCache synthesisCache{polySynthInfo()};
    ParamCache performanceCache{performanceInfo()};
    PolySynthAudioEngine engine{synthesisCache, performanceCache, PolySynthAudioEngine::Processors::kNone};
    RecordingSynth* synth = nullptr;
    alignas(16) float left[256];
    alignas(16) float right[256];

    void install(float level = 0.0f) {
        auto s = std::make_unique<RecordingSynth>(synthesisCache, level);
        // The raw pointer is taken before the move, which empties s. The engine then owns the
        // synth, and the pointer is only for inspection.
        synth = s.get();
        engine.setSynth(std::move(s));
    }
    void render(uint64_t position) {
        float* out[2] = {left, right};
        engine.process(nullptr, out, 256, position, Context{});
    }
};
} // namespace

TEST_F(EngineFixture, SilentWithoutProcessors) {
    // No synth is installed here, so a note-on must be harmless and the output exactly zero.
    engine.receiveMidiNoteOn(266, 60, 100, 0);
    render(0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(left[i], 0.0f);
        EXPECT_EQ(right[i], 0.0f);
    }
    EXPECT_EQ(engine.pool.used(), 0);
}

TEST_F(EngineFixture, NotesAreDeliveredInTheBlockThatHoldsThem) {
    install();
    engine.receiveMidiNoteOn(300, 60, 127, 0);
    engine.receiveMidiNoteOff(100, 61, 0, 0);  // late: queued after the note-on, waits for it
    // This block covers frames 0 to 255 and so includes the note-off's frame 100, but the queue is
    // played in order and its head is due at 300.
    render(0);
    EXPECT_TRUE(synth->notes.empty());
    render(256);
    ASSERT_EQ(synth->notes.size(), 2u);
    // Offsets count from the start of the block: 300 - 256 = 44.
    EXPECT_EQ(synth->notes[0].offset, 44);
    EXPECT_FLOAT_EQ(synth->notes[0].velocity, 1.0f);
    EXPECT_FALSE(synth->notes[1].on);
    EXPECT_EQ(synth->notes[1].offset, 0);  // already past: played at the start
}

TEST_F(EngineFixture, NoteNumbersOutsideTheKeyboardAreDropped) {
    install();
    // Valid keys are 0 to 127, so 128 and -1 are the nearest values outside on either side.
    engine.receiveMidiNoteOn(0, 128, 100, 0);
    engine.receiveMidiNoteOn(0, -1, 100, 0);
    engine.receiveMidiNoteOff(0, 1000, 0, 0);
    render(0);
    EXPECT_TRUE(synth->notes.empty());
}

TEST_F(EngineFixture, FullQueueDropsTheNewestEvent) {
    install();
    for (int i = 0; i < SynthBase::kQueueCapacity + 10; ++i) engine.receiveMidiNoteOn(1000 + i, i % 128, 64, 0);
    EXPECT_EQ(synth->pendingEvents(), SynthBase::kQueueCapacity);
    // Sixteen blocks reach frame 4096, past the last event that was kept.
    for (uint64_t p = 0; p < 4096; p += 256) render(p);
    ASSERT_EQ(synth->notes.size(), static_cast<size_t>(SynthBase::kQueueCapacity));
    // Consecutive frames from 1000 show that the earliest events survived in order and the ten
    // extra ones were refused.
    for (int i = 0; i < SynthBase::kQueueCapacity; ++i) EXPECT_EQ(synth->notes[static_cast<size_t>(i)].frame, 1000u + i);
}

TEST_F(EngineFixture, RouterFollowsNoteOnsToTheirListener) {
    NoteEventRouter& router = engine.router;
    NoteEvent on(0, NoteEvent::NoteOn, 60, 1.0f);
    on.source = NoteEvent::kHostInput;
    router.arpeggiatorOn = true;
    router.setTargetForEvent(on.source, on);
    EXPECT_EQ(on.target, NoteEventRouter::kArpeggiatorSlot);
    router.arpeggiatorOn = false;
    NoteEvent off(0, NoteEvent::NoteOff, 60, 0.0f);
    off.source = NoteEvent::kHostInput;
    // The arpeggiator is off by now, yet the note-off must go where its note-on went, or that
    // listener would hold the key forever.
    router.setTargetForEvent(off.source, off);
    EXPECT_EQ(off.target, NoteEventRouter::kArpeggiatorSlot);

    // Two note-ons of one key: the first note-off takes the recorded target,
    // the second goes where new notes go now.
    router.arpeggiatorOn = true;
    NoteEvent a = on, b = on;
    // The copies carry the target of the earlier event, so it is cleared to prove that the router
    // sets it.
    a.target = b.target = -1;
    router.setTargetForEvent(1, a);
    router.arpeggiatorOn = false;
    router.setTargetForEvent(1, b);
    // One target is kept per key, so the second note-on overwrites the first one's record.
    EXPECT_EQ(router.noteTargets[60], NoteEventRouter::kSynthSlot);
    NoteEvent off1 = off, off2 = off;
    off1.target = off2.target = -1;
    router.arpeggiatorOn = true;
    router.setTargetForEvent(1, off1);
    // The first note-off used up the record, so this one follows the switch, which is on again.
    router.setTargetForEvent(1, off2);
    EXPECT_EQ(off1.target, NoteEventRouter::kSynthSlot);
    EXPECT_EQ(off2.target, NoteEventRouter::kArpeggiatorSlot);

    NoteEvent fromArp(0, NoteEvent::NoteOn, 61, 1.0f);
    // The arpeggiator's own notes go to the synth even while it is on; otherwise they would feed
    // back into it.
    router.setTargetForEvent(NoteEvent::kArpeggiator, fromArp);
    EXPECT_EQ(fromArp.target, NoteEventRouter::kSynthSlot);
}

TEST_F(EngineFixture, ChainClipsDecimatesCopiesAndDoubles) {
    install(0.05f);  // inside the clipper's linear range
    Context ctx;
    ctx.sampleRate = 44100.0;
    ctx.ppqPerSample = 120.0 / (60.0 * 44100.0);
    float* out[2] = {left, right};
    // Each call overwrites the same buffers, so only the last of the four blocks is checked.
    for (uint64_t p = 0; p < 1024; p += 256) engine.process(nullptr, out, 256, p, ctx);
    for (int i = 0; i < 256; ++i) {
        // 0.05 is below the clipper's knee, passes unchanged and is doubled to 0.1.
        EXPECT_NEAR(left[i], 0.1f, 1e-6f);
        EXPECT_EQ(left[i], right[i]);
    }
    EXPECT_DOUBLE_EQ(synth->lastContext.sampleRate, 88200.0);
    // The synth runs at twice the host rate, so each of its samples spans half as much musical
    // time.
    EXPECT_DOUBLE_EQ(synth->lastContext.ppqPerSample, ctx.ppqPerSample * 0.5);
    EXPECT_EQ(engine.pool.used(), 0);
}

namespace {
// The whole engine with its own processors, a held four-note chord, and the
// costliest settings for the pool: each filter type in turn, both effects.
struct BuiltInEngine {
    explicit BuiltInEngine(int32_t poolFloats = PolySynthAudioEngine::kPoolFloats)
        : engine(synthesisCache, performanceCache, PolySynthAudioEngine::Processors::kBuiltIn, poolFloats) {
        performanceCache.setFloat(param::delay::mix, 0.5f);
        performanceCache.setFloat(param::modFx::mixResonance, 0.5f);
        // The mix values must be in the cache before this point, since applying it is what hands
        // them to the processor.
        synthesisCache.apply(engine.processor(kSynthesisProcessorId));
        performanceCache.apply(engine.processor(kPerformanceProcessorId));
        for (int key : {60, 64, 67, 72}) engine.receiveMidiNoteOn(0, key, 100, 0);
    }
    // Renders `blocks` blocks; true if any sample was not zero.
    bool render(int blocks) {
        bool sound = false;
        float* out[2] = {left, right};
        Context ctx;
        ctx.sampleRate = 48000.0;
        ctx.tempo = 120.0;
        ctx.ppqPerSample = 120.0 / (60.0 * 48000.0);
        ctx.cycleStart = ctx.cycleEnd = -1.0;
        for (int b = 0; b < blocks; ++b) {
            // The musical position follows from the frame count: at 120 bpm and 48 kHz, 256 frames
            // are about 0.0107 quarter notes. As position persists between calls, later renders
            // continue the same timeline.
            ctx.ppqPosition = static_cast<double>(position) * ctx.ppqPerSample;
            engine.process(nullptr, out, 256, position, ctx);
            position += 256;
            for (int i = 0; i < 256; ++i) sound = sound || left[i] != 0.0f || right[i] != 0.0f;
        }
        return sound;
    }
    // Changes go straight to the processors rather than through the caches.
    void select(int filterType, int modFxMode) {
        engine.processor(kSynthesisProcessorId)
            ->discreteParameterChanged(param::vcf::type.moduleId, param::vcf::type.paramId, filterType);
        engine.processor(kPerformanceProcessorId)
            ->discreteParameterChanged(param::modFx::mode.moduleId, param::modFx::mode.paramId, modFxMode);
    }

    ParamCache synthesisCache{polySynthInfo()};
    ParamCache performanceCache{performanceInfo()};
    PolySynthAudioEngine engine;
    uint64_t position = 0;
    alignas(16) float left[256];
    alignas(16) float right[256];
};
} // namespace

TEST(EnginePool, FourVoicesInEveryFilterAndEffectFitWithHeadroom) {
    BuiltInEngine e;
    // Taken before any rendering, this is the level the pool must return to once a block's
    // temporaries are released.
    const int64_t longLived = e.engine.pool.used();
    for (int type : {0, 1, 2})
        for (int fx : {0, 1}) {
            e.select(type, fx);
            EXPECT_TRUE(e.render(8)) << "filter type " << type << ", effect " << fx;
            EXPECT_EQ(e.engine.pool.used(), longLived);
        }
    EXPECT_EQ(e.engine.pool.shortfalls, 0);
    EXPECT_EQ(e.engine.silencedBlocks(), 0u);
    // A later change that needs more temporaries fails here, long before the
    // pool runs out in a host.
    const double share = static_cast<double>(e.engine.pool.peak) / PolySynthAudioEngine::kPoolFloats;
    EXPECT_LT(share, 0.85) << "peak " << e.engine.pool.peak << " of " << PolySynthAudioEngine::kPoolFloats;
    // Adding 0.5 before the cast rounds to the nearest percent.
    RecordProperty("pool_peak_percent", static_cast<int>(share * 100.0 + 0.5));
}

TEST(EnginePool, APoolThatRunsOutPlaysSilenceAndCountsTheBlocks) {
    int64_t longLived = 0;
    {
        BuiltInEngine full;
        longLived = full.engine.pool.used();
    }
    // Room for the long-lived buffers and one more block: every render runs
    // out. Then a pool too small even for the long-lived buffers.
    for (const int32_t floats : {static_cast<int32_t>(longLived) + 512, int32_t{512}}) {
        SCOPED_TRACE(floats);
        BuiltInEngine small(floats);
        for (int type : {0, 1, 2}) {
            small.select(type, type % 2);
            // The chord is still held, so silence here comes from the pool running out and not
            // from a lack of notes.
            EXPECT_FALSE(small.render(10));
        }
        // Three filter types with ten blocks each make 30, so every rendered block must be
        // counted.
        EXPECT_EQ(small.engine.silencedBlocks(), 30u);
        EXPECT_GT(small.engine.pool.shortfalls, 0);
        EXPECT_LE(small.engine.pool.peak, floats);
        // In the smallest pool even long-lived buffers sit on the spare.
        if (floats == 512)
            EXPECT_GT(small.engine.pool.spareHolders, 0);
        else
            EXPECT_EQ(small.engine.pool.spareHolders, 0);
    }
}
