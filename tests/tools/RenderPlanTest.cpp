#include "DemoPhrase.h"
#include "RenderPlan.h"
#include "Smf.h"
#include "SmfBytes.h"
#include "TempoMap.h"
#include "ToolError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace ambrel::render;
using namespace ambrel::test;

TEST(RenderPlan, ATempoChangeMidFileMovesTheFramesAfterIt)
{
    // 120 BPM, then 240 BPM from tick 960 (two quarters, 1 s) on; the tempo
    // lives in its own track of a format 1 file.
    const Bytes tempoTrack = tempo(0, 500000) + tempo(960, 250000) + endOfTrack();
    const Bytes notes = noteOn(480, 60, 127) + noteOff(480, 60) + noteOn(0, 62, 64) + noteOff(480, 62) + endOfTrack();
    const Song song = parseSmf(smf(1, 480, {tempoTrack, notes}));
    const TempoMap tempoMap(song, 90.0); // ignored: the file sets the tempo from tick 0

    const RenderPlan plan = planRender(song, tempoMap, 48000.0, 0.5, 512);
    ASSERT_EQ(plan.notes.size(), 4u);
    EXPECT_EQ(plan.notes[0].frame, 24000); // tick 480: one quarter at 120 BPM
    EXPECT_EQ(plan.notes[1].frame, 48000); // tick 960: 1 s
    EXPECT_EQ(plan.notes[2].frame, 48000);
    EXPECT_EQ(plan.notes[3].frame, 60000); // tick 1440: 1 s + one quarter at 240 BPM
    EXPECT_TRUE(plan.notes[0].on);
    EXPECT_FALSE(plan.notes[1].on);
    EXPECT_FLOAT_EQ(plan.notes[0].velocity, 1.0f);
    EXPECT_FLOAT_EQ(plan.notes[2].velocity, 64.0f / 127.0f);
    EXPECT_EQ(plan.songFrames, 60000);
    EXPECT_EQ(plan.totalFrames, 60000 + 24000);

    // What the process context reports: the tempo in force and the musical position.
    const TempoMap::Position before = tempoMap.positionAt(0.25);
    EXPECT_DOUBLE_EQ(before.bpm, 120.0);
    EXPECT_DOUBLE_EQ(before.quarters, 0.5);
    const TempoMap::Position after = tempoMap.positionAt(1.0625);
    EXPECT_DOUBLE_EQ(after.bpm, 240.0);
    EXPECT_DOUBLE_EQ(after.quarters, 2.25);
    // Past the end the last tempo holds.
    EXPECT_DOUBLE_EQ(tempoMap.positionAt(2.125).quarters, 6.5);
}

TEST(RenderPlan, TempoBeforeTheFirstEventAndSeveralEventsOnOneTick)
{
    Song song;
    song.ticksPerQuarter = 100;
    song.tempoChanges = {{200, 60.0}, {0, 30.0}, {0, 120.0}}; // unordered; of the two on tick 0 the last counts
    const TempoMap map(song, 240.0);
    EXPECT_DOUBLE_EQ(map.secondsAt(200), 1.0);       // two quarters at 120 BPM
    EXPECT_DOUBLE_EQ(map.secondsAt(300), 2.0);       // then 60 BPM
    EXPECT_DOUBLE_EQ(map.bpmAtTick(199), 120.0);

    Song late;
    late.ticksPerQuarter = 100;
    late.tempoChanges = {{100, 60.0}};
    const TempoMap lateMap(late, 240.0); // the initial tempo holds until tick 100
    EXPECT_DOUBLE_EQ(lateMap.secondsAt(100), 0.25);
    EXPECT_DOUBLE_EQ(lateMap.secondsAt(200), 1.25);
    EXPECT_DOUBLE_EQ(lateMap.positionAt(0.125).quarters, 0.5);
}

TEST(RenderPlan, CountsTheMostNotesInAnyOneBlock)
{
    // A three-note chord on frame 1000 and one more note on frame 1010.
    Song song;
    song.ticksPerQuarter = 48000; // one tick per frame at 60 BPM and 48000 Hz
    for (int key : {60, 64, 67})
        song.events.push_back({1000, NoteEvent::kOn, 0, static_cast<std::uint8_t>(key), 100});
    song.events.push_back({1010, NoteEvent::kOn, 0, 72, 100});
    song.endTick = 2000;
    const TempoMap map(song, 60.0);

    EXPECT_EQ(planRender(song, map, 48000.0, 0.0, 512).maxNotesPerBlock, 4); // block 512..1023 holds all
    EXPECT_EQ(planRender(song, map, 48000.0, 0.0, 1).maxNotesPerBlock, 3);
    EXPECT_EQ(planRender(song, map, 48000.0, 0.0, 1008).maxNotesPerBlock, 3); // 1008 starts a new block
}

TEST(RenderPlan, RefusesRendersLongerThanTheLimit)
{
    Song song;
    song.ticksPerQuarter = 1;
    song.endTick = 0x0FFFFFFF; // a quarter note per tick at 120 BPM: years
    const TempoMap map(song, 120.0);
    EXPECT_THROW(planRender(song, map, 48000.0, 1.5, 512), ToolError);
    song.endTick = 7190; // 3595 s plus a 5 s tail is just inside
    EXPECT_NO_THROW(planRender(song, map, 48000.0, 5.0, 512));
    EXPECT_THROW(planRender(song, map, 48000.0, 5.5, 512), ToolError);
}

TEST(DemoPhrase, EightBarsOfAtMostFourNotesEachReleased)
{
    const Song song = demoPhrase();
    EXPECT_EQ(song.endTick, 32 * song.ticksPerQuarter);
    const TempoMap map(song, kDemoBpm);
    EXPECT_DOUBLE_EQ(map.secondsAt(song.endTick), 15.0);

    std::map<int, int> sounding;
    int most = 0;
    std::int64_t previousTick = 0;
    for (const NoteEvent& e : song.events) {
        ASSERT_GE(e.tick, previousTick);
        ASSERT_LE(e.tick, song.endTick);
        previousTick = e.tick;
        if (e.kind == NoteEvent::kOn) {
            ASSERT_GT(e.velocity, 0);
            ASSERT_EQ(sounding[e.key]++, 0) << "key " << int(e.key) << " struck twice at tick " << e.tick;
        } else {
            ASSERT_EQ(sounding[e.key]--, 1) << "key " << int(e.key) << " released while silent at tick " << e.tick;
        }
        int now = 0;
        for (const auto& [key, count] : sounding)
            now += count;
        most = std::max(most, now);
    }
    EXPECT_EQ(most, 4);
    for (const auto& [key, count] : sounding)
        EXPECT_EQ(count, 0) << "key " << key << " never released";
    EXPECT_EQ(song.events.back().tick, song.endTick);
}

} // namespace
