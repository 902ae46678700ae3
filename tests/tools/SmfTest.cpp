/*
 * Feeds byte sequences to parseSmf and checks the resulting song or the SmfError it throws. Valid
 * files are compared as complete event lists, which rows() turns into tuples. Malformed ones come
 * from a table, from cutting a valid file at every length, and from repeatable random damage. The
 * reference file is shared by the merge, truncation and corruption tests.
 */
#include "Smf.h"
#include "SmfBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ambrel::render::NoteEvent;
using ambrel::render::parseSmf;
using ambrel::render::SmfError;
using namespace ambrel::test;

// (tick, on, channel, key, velocity) of every event, for whole-list comparisons.
using Row = std::tuple<std::int64_t, bool, int, int, int>;

std::vector<Row> rows(const ambrel::render::Song& song)
{
    std::vector<Row> out;
    for (const NoteEvent& e : song.events)
        out.emplace_back(e.tick, e.kind == NoteEvent::kOn, e.channel, e.key, e.velocity);
    return out;
}

// The length is written as a single byte, so the text must stay below 128 characters to remain a
// valid variable-length quantity.
Bytes text(std::uint8_t type, const std::string& s)
{
    return Bytes{0x00, 0xFF, type, static_cast<std::uint8_t>(s.size())} + Bytes(s.begin(), s.end());
}

// A format 1 file with a tempo track and two note tracks, using running status,
// meta and system-exclusive events.
Bytes referenceFile()
{
    const Bytes tempoTrack = text(0x03, "tempo") + tempo(0, 500000) + tempo(960, 250000) + endOfTrack(0);
    // 0x83 0x60 is a delta of 480. The lead therefore has events at ticks 0, 480 and 960, releases
    // key 74 at 960 too, and ends at 1440.
    const Bytes lead = text(0x03, "lead") + Bytes{0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7} + noteOn(0, 72, 100) +
                       Bytes{0x83, 0x60, 74, 90} + // running status: note-on 74 after 480 ticks
                       Bytes{0x83, 0x60, 72, 0} +  // running status, velocity 0: note-off 72
                       noteOff(0, 74) + endOfTrack(480);
    const Bytes bass = noteOn(0, 48, 80, 1) + Bytes{0x00, 0xB1, 0x07, 0x64} + noteOff(1440, 48, 1) + endOfTrack(0);
    return smf(1, 480, {tempoTrack, lead, bass});
}

// Puts many kinds of message into one track. Those that are not notes must be skipped with the
// right length, or every later event would be misread.
TEST(SmfParser, Format0WithRunningStatusMetaSysexAndOtherChannelMessages)
{
    const Bytes events = text(0x03, "Lead") + Bytes{0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08} +
                         Bytes{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7} +
                         noteOn(0, 60, 100, 3) +
                         Bytes{0x81, 0x70, 64, 90} +                 // running status note-on, delta 240
                         Bytes{0x81, 0x70, 60, 0} +                  // running status, velocity 0 = note-off
                         Bytes{0x00, 0xB3, 0x07, 0x64, 0x00, 0x0A, 0x40} + // controller, then running status
                         Bytes{0x00, 0xC3, 0x05, 0x00, 0x06} +       // program change (one data byte), twice
                         Bytes{0x00, 0xE3, 0x00, 0x40} +             // pitch bend
                         Bytes{0x00, 0xD3, 0x20} +                   // channel pressure
                         Bytes{0x81, 0x70, 0x83, 64, 0x40} +         // note-off with its own velocity
                         endOfTrack(10);
    const auto song = parseSmf(smf(0, 480, {events}));

    EXPECT_EQ(song.ticksPerQuarter, 480);
    EXPECT_TRUE(song.tempoChanges.empty());
    // 0x81 0x70 is a delta of 240, so the notes fall on 0, 240, 480 and 720. A note-off written as
    // velocity 0 keeps that 0, while the real one keeps its own 64.
    const std::vector<Row> expected{
        {0, true, 3, 60, 100}, {240, true, 3, 64, 90}, {480, false, 3, 60, 0}, {720, false, 3, 64, 64}};
    EXPECT_EQ(rows(song), expected);
    // The end-of-track event comes 10 ticks after the last note, and the song lasts until there.
    EXPECT_EQ(song.endTick, 730);
}

TEST(SmfParser, Format1MergesTracksInTimeOrderAndCollectsTheTempoMap)
{
    const auto song = parseSmf(referenceFile());

    // Stops the test if the count is wrong, since the lines below index both entries.
    ASSERT_EQ(song.tempoChanges.size(), 2u);
    EXPECT_EQ(song.tempoChanges[0].tick, 0);
    // 60000000 divided by 500000 microseconds per quarter is 120 BPM, and by 250000 it is 240.
    EXPECT_DOUBLE_EQ(song.tempoChanges[0].bpm, 120.0);
    EXPECT_EQ(song.tempoChanges[1].tick, 960);
    EXPECT_DOUBLE_EQ(song.tempoChanges[1].bpm, 240.0);
    // Events on one tick keep the order of their tracks.
    const std::vector<Row> expected{{0, true, 0, 72, 100}, {0, true, 1, 48, 80},  {480, true, 0, 74, 90},
                                    {960, false, 0, 72, 0}, {960, false, 0, 74, 64}, {1440, false, 1, 48, 64}};
    EXPECT_EQ(rows(song), expected);
    EXPECT_EQ(song.endTick, 1440); // the latest end-of-track, in the lead track
}

TEST(SmfParser, NotesStillSoundingAtTheEndAreReleasedThere)
{
    // 60 is never released; 62 is struck twice and released once.
    const Bytes events = noteOn(0, 60, 100) + noteOn(0, 62, 100) + noteOn(100, 62, 100) + noteOff(100, 62) +
                         endOfTrack(300);
    const auto song = parseSmf(smf(0, 96, {events}));
    // The single note-off at tick 200 ends only one of the two strikes of key 62. At 200 + 300 =
    // 500 the other strike and key 60 are released with velocity 0, in key order.
    const std::vector<Row> expected{{0, true, 0, 60, 100},  {0, true, 0, 62, 100},  {100, true, 0, 62, 100},
                                    {200, false, 0, 62, 64}, {500, false, 0, 60, 0}, {500, false, 0, 62, 0}};
    EXPECT_EQ(rows(song), expected);
    EXPECT_EQ(song.endTick, 500);
}

TEST(SmfParser, UnknownChunksAndATrackWithoutEndOfTrackAreAccepted)
{
    const Bytes alien = Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 2, 0xAA, 0xBB};
    // The header declares one track although two chunks follow, so the unknown chunk must not be
    // counted. The track just stops after its note-off at 10 + 20 = 30, which becomes the end of
    // the song.
    const Bytes file = header(1, 1, 480) + alien + track(noteOn(10, 60, 1) + noteOff(20, 60));
    const auto song = parseSmf(file);
    const std::vector<Row> expected{{10, true, 0, 60, 1}, {30, false, 0, 60, 64}};
    EXPECT_EQ(rows(song), expected);
    EXPECT_EQ(song.endTick, 30);
}

TEST(SmfParser, MalformedFilesAreRejectedWithAReason)
{
    const auto withTrack = [](const Bytes& events) { return smf(0, 480, {events}); };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // Each entry has one defect and a fragment of the message expected for it. In 0xE728 the top
    // bit is set, which marks a division in SMPTE time. The running-status case shows that a meta
    // event cancels the status set by the note before it. The overlong chunk declares 100 bytes
    // where four follow.
    const std::vector<Case> cases{
        {"empty file", {}, "no MThd"},
        {"other file type", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "no MThd"},
        {"short header chunk", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}, "shorter than 6"},
        {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, "truncated"},
        {"format 2", smf(2, 480, {endOfTrack()}), "format 2"},
        {"format 7", smf(7, 480, {endOfTrack()}), "unknown MIDI file format 7"},
        {"format 0, two tracks", smf(0, 480, {endOfTrack(), endOfTrack()}), "one track"},
        {"no tracks", header(1, 0, 480), "no tracks"},
        {"SMPTE division", smf(0, 0xE728, {endOfTrack()}), "SMPTE"},
        {"zero division", smf(0, 0, {endOfTrack()}), "0 ticks"},
        {"missing track", header(1, 2, 480) + track(endOfTrack()), "2 tracks declared, 1 found"},
        {"chunk longer than the file", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0} +
                                           Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 100, 0, 0x90, 60, 100},
         "100 bytes declared"},
        {"data byte first", withTrack(Bytes{0x00, 0x3C, 0x40}), "without a running status"},
        {"running status after meta", withTrack(noteOn(0, 60, 1) + text(0x01, "x") + Bytes{0x00, 0x3C, 0x40}),
         "without a running status"},
        {"five-byte delta", withTrack(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}), "longer than four bytes"},
        {"note cut short", withTrack(Bytes{0x00, 0x90, 0x3C}), "truncated"},
        {"delta cut short", withTrack(Bytes{0x81}), "truncated"},
        {"meta longer than its track", withTrack(Bytes{0x00, 0xFF, 0x01, 0x10, 'a'}), "truncated"},
        {"sysex longer than its track", withTrack(Bytes{0x00, 0xF0, 0x7F, 0x01}), "truncated"},
        {"tempo of two bytes", withTrack(Bytes{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event with 2"},
        {"tempo of zero", withTrack(tempo(0, 0)), "0 microseconds"},
        {"system common message", withTrack(Bytes{0x00, 0xF2, 0x00, 0x00}), "unexpected status byte 0xF2"},
        {"status inside a message", withTrack(Bytes{0x00, 0x90, 0x3C, 0x90}), "inside a channel message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseSmf(c.bytes);
            // Reached only when parseSmf returned normally, which is a failure for every entry in
            // the table.
            ADD_FAILURE() << "accepted";
        } catch (const SmfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(SmfParser, EveryTruncationOfAValidFileIsRejected)
{
    const Bytes file = referenceFile();
    // Makes sure the complete file is valid, since otherwise the prefixes could be rejected for a
    // reason that has nothing to do with their length.
    ASSERT_NO_THROW(parseSmf(file));
    // Runs from the empty prefix to one byte short of the whole file. Every cut leaves a chunk
    // incomplete or one of the three declared tracks missing.
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(parseSmf(prefix), SmfError) << "prefix of " << length << " bytes";
    }
}

TEST(SmfParser, CorruptedBytesAreEitherReadOrRejectedNeverMisread)
{
    // Deterministic corruption of the reference file and random bodies after a
    // valid header; any failure must be an SmfError, and the sanitizers watch
    // every read.
    const Bytes original = referenceFile();
    // The fixed seed makes every run produce the same files, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator
        // repeat after short periods, so the result drops the lowest eight.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = original;
        // Every fourth round, 1000 in all, is a valid header for one to three tracks followed by 0
        // to 199 random bytes. The other 3000 damage the reference file.
        if (round % 4 == 3) {
            bytes = header(1, static_cast<std::uint16_t>(1 + next() % 3), 480);
            const std::size_t length = next() % 200;
            for (std::size_t i = 0; i < length; ++i)
                bytes.push_back(static_cast<std::uint8_t>(next()));
        } else {
            // Overwrites one to four positions, which may coincide. C++17 evaluates the right side
            // of the assignment first, so the value is drawn before the position and the sequence
            // is the same with any conforming compiler.
            for (std::uint32_t flips = 1 + next() % 4; flips > 0; --flips)
                bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        }
        try {
            const auto song = parseSmf(bytes);
            // A damaged file may still be accepted, but then its events must lie within the song
            // and have valid keys and channels. An SmfError is equally fine, while any other
            // exception leaves the loop and fails the test.
            for (const NoteEvent& e : song.events) {
                ASSERT_LE(e.tick, song.endTick);
                ASSERT_LT(e.key, 128);
                ASSERT_LT(e.channel, 16);
            }
        } catch (const SmfError&) {
        }
    }
}

} // namespace
