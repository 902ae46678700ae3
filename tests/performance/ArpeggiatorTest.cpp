#include "performance/Arpeggiator.h"

#include "engine/HostLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

// Records every event the arpeggiator routes, as the listener in the
// synthesis slot would receive it.
class RecordingRouter : public EventRouter<NoteEvent>, public EventListenerInterface<NoteEvent> {
public:
    RecordingRouter() { setListener(0, this); }
    void setTargetForEvent(int, NoteEvent& event) override { event.target = 0; }
    void handleEvent(const NoteEvent& event) override { events.push_back(event); }

    std::vector<NoteEvent> events;
};

constexpr int C = 60, E = 64, G = 67, B = 71;

// 120 beats per minute at 48 kHz: 24000 samples per beat.
constexpr double kPpqPerSample = 1.0 / 24000.0;

Context at(double ppqPosition, double ppqPerSample = kPpqPerSample, double cycleStart = -1.0,
           double cycleEnd = -1.0) {
    Context ctx;
    ctx.ppqPosition = ppqPosition;
    ctx.ppqPerSample = ppqPerSample;
    ctx.cycleStart = cycleStart;
    ctx.cycleEnd = cycleEnd;
    return ctx;
}

NoteEvent keyEvent(uint64_t time, NoteEvent::Type type, int key, float velocity = 0.8f) {
    NoteEvent event(time, type, key, type == NoteEvent::NoteOn ? velocity : 0.0f);
    event.source = NoteEvent::kHostInput;
    return event;
}

// An arpeggiator at the initial rate of four ticks per beat, so that tick k
// lies at beat k / 4 and engine sample kBase + 6000 k.
struct Rig {
    static constexpr uint64_t kBase = 1000000;
    static constexpr int64_t kSamplesPerTick = 6000;

    explicit Rig(uint32_t seed = 1) : random(seed) {}

    static uint64_t timeOf(int64_t tick) { return kBase + static_cast<uint64_t>(tick * kSamplesPerTick); }

    void press(int key, float velocity = 0.8f, uint64_t time = 0) {
        arp.handleEvent(keyEvent(time, NoteEvent::NoteOn, key, velocity));
    }
    void release(int key, uint64_t time = 0) { arp.handleEvent(keyEvent(time, NoteEvent::NoteOff, key)); }

    // A short block that starts on tick k.
    void tick(int64_t k) { arp.process(timeOf(k), 64, at(static_cast<double>(k) / 4.0)); }

    std::vector<NoteEvent> take() {
        std::vector<NoteEvent> out;
        out.swap(router.events);
        return out;
    }

    RecordingRouter router;
    RandomSource random;
    Arpeggiator arp{router, random};
};

std::vector<int> listKeys(const Arpeggiator& arp) {
    std::vector<int> keys;
    for (int i = 0; i < arp.noteCount(); ++i) keys.push_back(arp.noteAt(i).key);
    return keys;
}

std::vector<uint64_t> noteOnTimes(const std::vector<NoteEvent>& events) {
    std::vector<uint64_t> times;
    for (const NoteEvent& e : events)
        if (e.type == NoteEvent::NoteOn) times.push_back(e.time);
    return times;
}

} // namespace

// ---------------------------------------------------------------------------
// The grid

TEST(ArpeggiatorGrid, BlockWithoutTickSendsNothingAndKeepsTheQueue) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.press(C, 0.8f, 0);
    // Beat 0.1 is 0.4 ticks in: the next tick is 3600 samples away.
    rig.arp.process(0, 256, at(0.1));
    EXPECT_TRUE(rig.router.events.empty());
    EXPECT_EQ(rig.arp.noteCount(), 0);
    EXPECT_EQ(rig.arp.queuedEvents(), 1);

    rig.arp.process(3584, 256, at(0.1 + 3584 * kPpqPerSample));
    const auto events = rig.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteEvent::NoteOn);
    EXPECT_EQ(events[0].note, C);
    EXPECT_EQ(events[0].time, 3600u);
}

TEST(ArpeggiatorGrid, SeveralTicksInOneBlockEachApplyTheirOwnEvents) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.arp.setRate(6);  // six ticks per beat: 4000 samples apart
    rig.press(E, 0.8f, 100);
    rig.press(C, 0.8f, 3000);  // after the first tick, before the second
    rig.arp.process(100, 8192, at(0.0));

    const auto events = rig.take();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(noteOnTimes(events), (std::vector<uint64_t>{100, 4100, 8100}));
    // Tick 0 sees only E; ticks 1 and 2 see C and E.
    EXPECT_EQ(events[0].note, E);
    EXPECT_EQ(events[2].note, E);
    EXPECT_EQ(events[4].note, C);
}

// Consecutive 256-frame blocks whose positions a host computes from its own
// block start, as the component does: every tick sounds exactly once, on the
// sample that holds its exact position. Ticks at these tempos fall exactly on
// sample and block boundaries, where plain truncation of the floating-point
// offset plays them a sample early, twice, or not at all.
TEST(ArpeggiatorGrid, TicksOfConsecutiveBlocksLandOnceOnTheirExactSample) {
    struct Case {
        int bpm;
        int sampleRate;
        int rate;           // "Rate" value
        int quarterTicks;   // ticks per beat x 4, for exact arithmetic
        int64_t hostBlock;  // the host's block size
        int64_t start;      // musical sample position of the first block
    } cases[] = {
        {120, 48000, 3, 8, 441, 0},
        {120, 48000, 5, 16, 512, 0},
        {90, 48000, 6, 24, 441, 0},
        {90, 48000, 1, 4, 1024, 0},
        {140, 44100, 0, 3, 512, 0},
        {100, 48000, 2, 6, 256, 0},
        {128, 96000, 4, 12, 128, 0},
        {120, 48000, 3, 8, 441, -48000},          // a second of pre-roll
        {120, 44100, 6, 24, 512, 256 * 1000000},  // an hour and a half in
    };
    constexpr int kBlocks = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpm) + " bpm, " + std::to_string(c.sampleRate) + " Hz, rate " +
                     std::to_string(c.rate) + ", from sample " + std::to_string(c.start));
        Rig rig;
        rig.arp.mode = Arpeggiator::kUp;
        rig.arp.setRate(c.rate);
        ASSERT_EQ(rig.arp.ticksPerBeat() * 4.0, c.quarterTicks);
        rig.press(C);

        const double r = c.bpm / (60.0 * c.sampleRate);
        const uint64_t engineOrigin = 10000000;  // engine time of musical sample c.start
        for (int b = 0; b < kBlocks; ++b) {
            const int64_t sample = c.start + 256 * b;
            const int64_t hostStart = sample - ((sample % c.hostBlock) + c.hostBlock) % c.hostBlock;
            const double ppq = static_cast<double>(hostStart) * r + static_cast<double>(sample - hostStart) * r;
            rig.arp.process(engineOrigin + static_cast<uint64_t>(256 * b), 256, at(ppq, r));
        }

        // Tick k lies at sample k x num / den exactly.
        const int64_t num = int64_t{60} * c.sampleRate * 4;
        const int64_t den = int64_t{c.bpm} * c.quarterTicks;
        auto floorDiv = [](int64_t a, int64_t d) { return a / d - ((a % d != 0) && ((a < 0) != (d < 0))); };
        const int64_t end = c.start + 256 * kBlocks;
        std::vector<uint64_t> expected;
        for (int64_t k = floorDiv(c.start * den, num) - 1;; ++k) {
            const int64_t s = floorDiv(k * num, den);
            if (s >= end) break;
            if (s >= c.start) expected.push_back(engineOrigin + static_cast<uint64_t>(s - c.start));
        }
        ASSERT_GT(expected.size(), 20u);
        EXPECT_EQ(noteOnTimes(rig.router.events), expected);
    }
}

TEST(ArpeggiatorGrid, OffsetsWithinABlockFollowTheMusicalPosition) {
    struct Case {
        double ppq;
        double bpm;
        double sampleRate;
        int rate;
    } cases[] = {
        {0.3713, 120.0, 48000.0, 3},  {17.0151, 93.0, 44100.0, 6},   {3.9029, 171.0, 96000.0, 0},
        {-0.4537, 100.0, 48000.0, 4}, {1234.5671, 61.0, 48000.0, 2},
    };
    constexpr unsigned kFrames = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE("beat " + std::to_string(c.ppq) + ", rate " + std::to_string(c.rate));
        Rig rig;
        rig.arp.mode = Arpeggiator::kUp;
        rig.arp.setRate(c.rate);
        rig.press(C);
        const double r = c.bpm / (60.0 * c.sampleRate);
        rig.arp.process(500, kFrames, at(c.ppq, r));

        // Ticks at beats k / f, expressed in samples from the block start.
        using Wide = long double;
        const Wide f = static_cast<Wide>(rig.arp.ticksPerBeat());
        const Wide ppq = static_cast<Wide>(c.ppq);
        const Wide samplesPerBeat = 60.0L * static_cast<Wide>(c.sampleRate) / static_cast<Wide>(c.bpm);
        std::vector<uint64_t> expected;
        for (Wide k = std::ceil(ppq * f);; k += 1) {
            const Wide offset = (k / f - ppq) * samplesPerBeat;
            if (offset >= kFrames) break;
            expected.push_back(500 + static_cast<uint64_t>(offset));
        }
        ASSERT_GE(expected.size(), 1u);
        EXPECT_EQ(noteOnTimes(rig.router.events), expected);
    }
}

TEST(ArpeggiatorGrid, TheTickOnTheLoopEndIsNumberedAsTheLoopStart) {
    struct Case {
        const char* name;
        double cycleStart, cycleEnd;
        std::vector<int> keys;  // of ticks 8 and 9
    } cases[] = {
        {"no loop: ticks 8 and 9", -1.0, -1.0, {G, C}},
        {"loop 0..2 beats: ticks 0 and 1", 0.0, 2.0, {C, E}},
        {"loop 1..2 beats: ticks 4 and 5", 1.0, 2.0, {E, G}},
        {"loop ending later: unchanged", 0.0, 4.0, {G, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.arp.mode = Arpeggiator::kUp;
        for (int key : {C, E, G}) rig.press(key);
        // Beat 1.9 is tick 7.6: ticks 8 and 9 at 2400 and 8400 samples. A
        // loop ending on beat 2 starts over on frame 2400.
        Context ctx = at(1.9, kPpqPerSample, c.cycleStart, c.cycleEnd);
        if (c.cycleEnd == 2.0) ctx.loopRestart = 2400;
        rig.arp.process(0, 9000, ctx);
        const auto events = rig.take();
        std::vector<int> keys;
        for (const NoteEvent& e : events)
            if (e.type == NoteEvent::NoteOn) keys.push_back(e.note);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(noteOnTimes(events), (std::vector<uint64_t>{2400, 8400}));
    }
}

namespace {

// A playing host with its loop on, in blocks of any size, in front of the
// component's internal blocks of 256 frames, which run up to 255 frames ahead
// of it: the host ends a block at the loop end (on the frame nearest to it,
// fixed once per pass) and carries on from the loop start; every internal block takes its
// position from the host block it is rendered in (loopedPosition). With a
// list of all 128 keys in "Up", a tick's note is its number mod 128.
struct LoopedTick {
    int64_t frame;
    int64_t index;
    bool operator==(const LoopedTick&) const = default;
};

std::vector<LoopedTick> playLoop(int rate, double start, double loopStart, double loopEnd, int block,
                                 int64_t frames) {
    RecordingRouter router;
    RandomSource random(1);
    Arpeggiator arp(router, random);
    arp.mode = Arpeggiator::kUp;
    arp.setRate(rate);
    for (int key = 0; key < 128; ++key) arp.handleEvent(keyEvent(0, NoteEvent::NoteOn, key));

    const double qn = kPpqPerSample;
    double anchorMusic = start;
    int64_t anchorFrame = 0, host = 0, engine = 0;
    while (host < frames) {
        int64_t n = std::min<int64_t>(block, frames - host);
        const double music = anchorMusic + static_cast<double>(host - anchorFrame) * qn;
        const int64_t toLoopEnd =
            anchorMusic < loopEnd ? anchorFrame + std::llround((loopEnd - anchorMusic) / qn) - host : 0;
        if (toLoopEnd > 0 && toLoopEnd < n) n = toLoopEnd;
        while (engine < host + n) {
            const LoopedPosition looped = loopedPosition(music, engine - host, 256, qn, loopStart, loopEnd);
            Context ctx = at(looped.ppq, qn, loopStart, loopEnd);
            ctx.loopRestart = looped.restart;
            arp.process(static_cast<uint64_t>(engine), 256, ctx);
            engine += 256;
        }
        host += n;
        if (toLoopEnd == n) anchorFrame = host, anchorMusic = loopStart;
    }
    std::vector<LoopedTick> ticks;
    for (const NoteEvent& e : router.events)
        if (e.type == NoteEvent::NoteOn && static_cast<int64_t>(e.time) < frames)
            ticks.push_back({static_cast<int64_t>(e.time), e.note});
    return ticks;
}

// The same in exact arithmetic: at 120 beats per minute and 48 kHz a beat is
// 24000 frames and every tick of every rate a whole number of frames (32000
// at half-note triplets ... 4000 at sixteenth triplets); loop points on
// multiples of 1/240 beat are whole frames too. Positions in frames from beat 0.
std::vector<LoopedTick> exactLoopTicks(int rate, int64_t start, int64_t loopStart, int64_t loopEnd, int64_t frames) {
    const int64_t framesPerTick[] = {32000, 24000, 16000, 12000, 8000, 6000, 4000};
    const int64_t spacing = framesPerTick[rate];
    std::vector<LoopedTick> ticks;
    int64_t music = start, frame = 0;
    while (frame < frames) {
        const int64_t end = music < loopEnd ? loopEnd : INT64_MAX;
        // The first tick at or after the segment's start, on to its end.
        int64_t k = music >= 0 ? (music + spacing - 1) / spacing : -((-music) / spacing);
        for (; k * spacing < end && frame + (k * spacing - music) < frames; ++k)
            ticks.push_back({frame + (k * spacing - music), k % 128});
        if (end == INT64_MAX) break;
        frame += end - music;
        music = loopStart;
    }
    return ticks;
}

} // namespace

// With the host's loop on, every pass starts on the loop start's tick, on the
// very frame the host wraps, wherever the loop end falls against the ticks
// and the internal blocks: ticks from the exact grid of each pass, none
// twice, none lost, over loop lengths, rates, host block sizes and start
// positions (before the loop, inside it).
TEST(ArpeggiatorGrid, EveryLoopPassPlaysItsTicksFromTheLoopStart) {
    struct Loop {
        const char* name;
        double start, loopStart, loopEnd;  // beats, multiples of 1/240
    } loops[] = {
        {"0 .. 1.75 from 0", 0.0, 0.0, 1.75},
        {"0 .. 2 from 0", 0.0, 0.0, 2.0},
        {"1 .. 2.4 from 1.3 (the end rounds to a tick inside the loop)", 1.3, 1.0, 2.4},
        {"0.5 .. 3.1 from 0, before the loop", 0.0, 0.5, 3.1},
        {"2 .. 3.3 from 2.9", 2.9, 2.0, 3.3},
        {"4.25 .. 4.3, shorter than an internal block", 4.0, 4.25, 4.3},
        {"1/6 .. 1/6 + 1/240, 100 frames from a tick", 0.0, 40.0 / 240.0, 41.0 / 240.0},
    };
    const int blocks[] = {37, 64, 256, 1000, 4096};
    for (const Loop& loop : loops) {
        const auto frameOf = [](double beat) { return static_cast<int64_t>(std::llround(beat * 24000.0)); };
        const int64_t length = frameOf(loop.loopEnd) - frameOf(loop.loopStart);
        const int64_t frames = std::max<int64_t>(frameOf(loop.loopEnd) - frameOf(loop.start), 0) + 4 * length + 5000;
        for (int rate = 0; rate < Arpeggiator::kRateCount; ++rate) {
            const std::vector<LoopedTick> expected = exactLoopTicks(
                rate, frameOf(loop.start), frameOf(loop.loopStart), frameOf(loop.loopEnd), frames);
            for (int block : blocks) {
                SCOPED_TRACE(testing::Message() << loop.name << ", rate " << rate << ", blocks of " << block);
                const std::vector<LoopedTick> played =
                    playLoop(rate, loop.start, loop.loopStart, loop.loopEnd, block, frames);
                ASSERT_EQ(played.size(), expected.size());
                for (size_t i = 0; i < played.size(); ++i) {
                    EXPECT_EQ(played[i].frame, expected[i].frame) << "tick " << i;
                    EXPECT_EQ(played[i].index, expected[i].index) << "tick " << i;
                }
            }
        }
    }
}

// Nonsense timing never divides by zero, never loops without end and never
// plays more than one tick per frame.
TEST(ArpeggiatorGrid, UnusableTimingIsSafe) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Context ctx;
        bool ticks;
    } cases[] = {
        {"stopped tempo", at(0.0, 0.0), false},
        {"negative tempo", at(0.0, -kPpqPerSample), false},
        {"tempo NaN", at(0.0, nan), false},
        {"tempo infinite", at(0.0, inf), false},
        {"position NaN", at(nan), false},
        {"position infinite", at(-inf), false},
        {"position huge", at(1e300), false},
        {"a tick per sample and more", at(0.0, 1e6), true},
        {"the largest tempo", at(0.0, std::numeric_limits<double>::max()), false},
        {"cycle NaN and huge", at(0.0, kPpqPerSample, nan, 1e300), true},
    };
    constexpr unsigned kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.arp.mode = Arpeggiator::kUp;
        rig.press(C);
        rig.arp.process(0, kFrames, c.ctx);
        const auto ons = noteOnTimes(rig.router.events);
        if (c.ticks) {
            EXPECT_GE(ons.size(), 1u);
            EXPECT_LE(ons.size(), kFrames);
            for (uint64_t t : ons) EXPECT_LT(t, kFrames);
        } else {
            EXPECT_TRUE(ons.empty());
        }
    }
}

TEST(ArpeggiatorGrid, RateValuesAreLimited) {
    const struct {
        int value;
        double ticksPerBeat;
    } cases[] = {{-5, 0.75}, {0, 0.75}, {3, 2.0}, {6, 6.0}, {7, 6.0}, {1 << 30, 6.0}};
    for (const auto& c : cases) {
        Rig rig;
        rig.arp.setRate(c.value);
        EXPECT_EQ(rig.arp.ticksPerBeat(), c.ticksPerBeat) << "value " << c.value;
    }
}

// ---------------------------------------------------------------------------
// Patterns: the note of each tick follows the tick number.

TEST(ArpeggiatorPattern, NotesByTickNumber) {
    struct Case {
        const char* name;
        int mode;
        int range;
        std::vector<int> pressed;  // in this order
        int64_t firstTick;
        std::vector<int> keys;  // started at ticks firstTick, firstTick + 1, ...
    } cases[] = {
        {"up, range 2", Arpeggiator::kUp, 2, {E, G, C}, 0, {C, E, G, C + 12, E + 12, G + 12, C}},
        {"up, range 2, mid-pattern", Arpeggiator::kUp, 2, {C, E, G}, 4, {E + 12, G + 12, C, E}},
        {"up: tick 10 of three keys plays the second-lowest", Arpeggiator::kUp, 1, {G, C, E}, 10, {E, G, C}},
        {"down", Arpeggiator::kDown, 1, {C, E, G}, 0, {G, E, C, G}},
        {"down, range 2", Arpeggiator::kDown, 2, {C, E}, 0, {E + 12, C + 12, E, C, E + 12}},
        {"up & down turns twice", Arpeggiator::kUpDown, 1, {C, E}, 0, {C, E, E, C, C, E}},
        {"up & down, three keys, range 2",
         Arpeggiator::kUpDown,
         2,
         {C, E, G},
         0,
         {C, E, G, C + 12, E + 12, G + 12, G + 12, E + 12, C + 12, G, E, C, C}},
        // The index is taken as unsigned 64 bits: 2^64 - 2 and 2^64 - 1 modulo 3.
        {"up, before the song start", Arpeggiator::kUp, 1, {C, E, G}, -2, {G, C, C, E}},
        {"down, before the song start", Arpeggiator::kDown, 1, {C, E, G}, -2, {C, G, G, E}},
        {"range 0 plays one octave", Arpeggiator::kUp, 0, {C, E}, 0, {C, E, C}},
        {"range 9 plays three octaves", Arpeggiator::kUp, 9, {C}, 0, {C, C + 12, C + 24, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.arp.mode = c.mode;
        rig.arp.range = c.range;
        for (int key : c.pressed) rig.press(key);

        std::vector<int> keys;
        int previous = -1;
        for (int64_t k = c.firstTick; k < c.firstTick + static_cast<int64_t>(c.keys.size()); ++k) {
            rig.tick(k);
            const auto events = rig.take();
            // The previous note stops where the next starts, note-off first.
            const size_t expectedCount = previous == -1 ? 1 : 2;
            ASSERT_EQ(events.size(), expectedCount) << "tick " << k;
            if (previous != -1) {
                EXPECT_EQ(events[0].type, NoteEvent::NoteOff);
                EXPECT_EQ(events[0].note, previous);
                EXPECT_EQ(events[0].velocity, 0.0f);
            }
            for (const NoteEvent& e : events) {
                EXPECT_EQ(e.time, Rig::timeOf(k));
                EXPECT_EQ(e.source, NoteEvent::kArpeggiator);
            }
            EXPECT_EQ(events.back().type, NoteEvent::NoteOn);
            keys.push_back(events.back().note);
            previous = events.back().note;
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(ArpeggiatorPattern, RandomDrawsFromTheGivenSource) {
    constexpr uint32_t kSeed = 12345;  // not the sequence of the C library's rand()
    constexpr int kTicks = 64;
    auto play = [](uint32_t seed, bool disturb) {
        Rig rig(seed);
        rig.arp.mode = Arpeggiator::kRandom;
        rig.arp.range = 2;
        for (int key : {C, E, G}) rig.press(key);
        std::vector<int> keys;
        for (int k = 0; k < kTicks; ++k) {
            if (disturb) std::srand(static_cast<unsigned>(std::rand()));
            rig.tick(k);
            keys.push_back(rig.take().back().note);
        }
        return keys;
    };
    const std::vector<int> first = play(kSeed, false);
    EXPECT_EQ(play(kSeed, true), first);
    EXPECT_NE(play(kSeed + 1, false), first);

    // One draw per tick, over the six notes of two octaves.
    RandomSource source(kSeed);
    const int notes[] = {C, E, G, C + 12, E + 12, G + 12};
    for (int k = 0; k < kTicks; ++k) EXPECT_EQ(first[static_cast<size_t>(k)], notes[source.next() % 6]) << k;
}

TEST(ArpeggiatorPattern, KeyTransposedPastTheTopStartsNothing) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.arp.range = 2;
    rig.press(120);
    rig.tick(0);
    EXPECT_EQ(rig.take().size(), 1u);
    rig.tick(1);  // 132 has no note number
    auto events = rig.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteEvent::NoteOff);
    EXPECT_EQ(events[0].note, 120);
    EXPECT_EQ(rig.arp.soundingNote().key, -1);
    rig.tick(2);  // nothing to stop
    events = rig.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteEvent::NoteOn);
    EXPECT_EQ(events[0].note, 120);
}

// ---------------------------------------------------------------------------
// Stopping

TEST(ArpeggiatorStop, ModeOffSendsOneNoteOffAtTheNextTick) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.press(C);
    rig.press(E);
    rig.tick(0);
    rig.take();
    rig.arp.mode = Arpeggiator::kOff;
    rig.arp.process(Rig::timeOf(0) + 64, 256, at(64 * kPpqPerSample));  // no tick in this block
    EXPECT_TRUE(rig.router.events.empty());
    for (int k = 1; k <= 3; ++k) rig.tick(k);
    const auto events = rig.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteEvent::NoteOff);
    EXPECT_EQ(events[0].note, C);
    EXPECT_EQ(events[0].time, Rig::timeOf(1));
    EXPECT_EQ(listKeys(rig.arp), (std::vector<int>{C, E}));  // the list stays
}

TEST(ArpeggiatorStop, EmptyListStopsTheSoundingNoteAndStartsNothing) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.press(C, 0.8f, Rig::timeOf(0));
    rig.release(C, Rig::timeOf(0) + 10);
    rig.tick(0);  // the release is later than this tick
    EXPECT_EQ(rig.take().size(), 1u);
    rig.tick(1);
    rig.tick(2);
    const auto events = rig.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteEvent::NoteOff);
    EXPECT_EQ(events[0].note, C);
    EXPECT_EQ(events[0].time, Rig::timeOf(1));
    EXPECT_EQ(rig.arp.soundingNote().key, -1);
}

// ---------------------------------------------------------------------------
// The note list and the latch modes

TEST(ArpeggiatorList, SameKeyTwiceKeepsOneSlotWithTheNewerVelocity) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.press(E, 0.3f);
    rig.press(C, 0.5f);
    rig.press(E, 0.9f);
    rig.tick(1);
    ASSERT_EQ(listKeys(rig.arp), (std::vector<int>{C, E}));
    EXPECT_EQ(rig.arp.noteAt(1).velocity, 0.9f);
    const auto events = rig.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].note, E);
    EXPECT_EQ(events[0].velocity, 0.9f);
}

TEST(ArpeggiatorList, LatchModes) {
    enum Kind { Press, Release, Latch };
    struct Action {
        Kind kind;
        int value;  // key or latch mode
    };
    struct Case {
        const char* name;
        std::vector<Action> actions;  // a tick applies the queue after each action
        std::vector<int> list;
    } cases[] = {
        {"off: the held keys", {{Press, C}, {Press, E}, {Press, G}, {Release, E}}, {C, G}},
        {"1: a press after a release starts a new list",
         {{Latch, 1}, {Press, C}, {Press, E}, {Release, E}, {Press, G}},
         {G}},
        {"1: later presses join the new list",
         {{Latch, 1}, {Press, C}, {Press, E}, {Release, E}, {Press, G}, {Press, B}},
         {G, B}},
        {"1: releasing every key keeps the list", {{Latch, 1}, {Press, C}, {Press, E}, {Release, C}, {Release, E}},
         {C, E}},
        {"1: switching on replaces the list at the next press",
         {{Press, C}, {Press, E}, {Latch, 1}, {Press, G}},
         {G}},
        {"2: releases are ignored",
         {{Latch, 2}, {Press, C}, {Press, E}, {Release, C}, {Release, E}, {Press, G}},
         {C, E, G}},
        {"2 after 1: the list is kept and presses add",
         {{Latch, 1}, {Press, C}, {Release, C}, {Latch, 2}, {Press, E}},
         {C, E}},
        {"switching off empties the list", {{Latch, 2}, {Press, C}, {Press, E}, {Latch, 0}}, {}},
        {"setting the same mode again changes nothing",
         {{Latch, 1}, {Press, C}, {Press, E}, {Latch, 1}, {Press, G}},
         {C, E, G}},
        {"latch values are limited", {{Latch, 7}, {Press, C}, {Release, C}, {Press, E}}, {C, E}},
        {"keys outside 0..127 are ignored", {{Press, -1}, {Press, 128}, {Press, C}, {Release, -1}}, {C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.arp.mode = Arpeggiator::kUp;
        int64_t k = 0;
        for (const Action& a : c.actions) {
            if (a.kind == Press) rig.press(a.value, 0.8f, Rig::timeOf(k));
            if (a.kind == Release) rig.release(a.value, Rig::timeOf(k));
            if (a.kind == Latch) rig.arp.setLatchMode(a.value);
            rig.tick(k++);
        }
        EXPECT_EQ(listKeys(rig.arp), c.list);
    }
}

// A full ring refuses the newest event and never overwrites one not yet applied.
TEST(ArpeggiatorList, FullQueueDropsTheNewestEvent) {
    Rig rig;
    rig.arp.mode = Arpeggiator::kUp;
    rig.press(C);
    for (int i = 1; i < Arpeggiator::kQueueCapacity; ++i) rig.press(E);
    rig.press(G);
    EXPECT_EQ(rig.arp.queuedEvents(), Arpeggiator::kQueueCapacity);
    rig.tick(0);
    EXPECT_EQ(listKeys(rig.arp), (std::vector<int>{C, E}));
    EXPECT_EQ(rig.arp.queuedEvents(), 0);

    rig.press(G);  // room again
    rig.tick(1);
    EXPECT_EQ(listKeys(rig.arp), (std::vector<int>{C, E, G}));
}
