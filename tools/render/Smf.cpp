/*
 * Parses a Standard MIDI File held in memory into one merged, time-ordered song of notes and tempo
 * changes. parseSmf() checks the header, walks the chunks and gives each track chunk its own
 * Reader, so a damaged track cannot read into its neighbour. readTrack() decodes that chunk with
 * times counted from the track's start, and the results are then joined and sorted by tick. Notes
 * left sounding are closed at the end of the song. Malformed input ends in an SmfError, so no
 * partial song is returned.
 */
#include "Smf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace ambrel::render {

namespace {

std::string hexByte(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Bounds-checked big-endian reading from a byte range. Failures name the file
// offset at which the read started.
class Reader {
public:
    // fileOffset is where the range begins in the whole file, which lets a reader for a nested
    // chunk still report positions a user can find in the file.
    Reader(std::span<const std::uint8_t> bytes, std::size_t fileOffset, std::string where)
        : bytes_(bytes), fileOffset_(fileOffset), where_(std::move(where))
    {
    }

    bool atEnd() const { return pos_ == bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t fileOffset() const { return fileOffset_ + pos_; }

    // The explicit offset serves errors noticed only after reading on, such as a bad data byte,
    // which should point to the start of the event.
    [[noreturn]] void fail(const std::string& what, std::size_t offset) const
    {
        throw SmfError(where_ + ", byte " + std::to_string(offset) + ": " + what);
    }
    [[noreturn]] void fail(const std::string& what) const { fail(what, fileOffset()); }

    std::uint8_t u8(const char* what)
    {
        if (pos_ >= bytes_.size())
            fail(std::string("truncated (") + what + ")");
        return bytes_[pos_++];
    }

    // Checks the whole field before consuming any of it. The bytes 01 E0 give 480; count may be at
    // most 4, or the upper bytes would be shifted out.
    std::uint32_t be(int count, const char* what)
    {
        if (remaining() < static_cast<std::size_t>(count))
            fail(std::string("truncated (") + what + ")");
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes_[pos_++];
        return value;
    }

    // A variable-length quantity: at most four bytes, seven bits each.
    std::uint32_t vlq(const char* what)
    {
        const std::size_t start = fileOffset();
        std::uint32_t value = 0;
        // A set top bit means another byte follows: 81 48 gives 1 * 128 + 72 = 200. Four bytes
        // carry 28 bits, so the value cannot overflow.
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t byte = u8(what);
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0)
                return value;
        }
        fail(std::string("variable-length number longer than four bytes (") + what + ")", start);
    }

    // Returns a view into the input, not a copy, so the input bytes must outlive it. Comparing
    // count with what remains avoids a sum that could overflow.
    std::span<const std::uint8_t> take(std::size_t count, const char* what)
    {
        if (remaining() < count)
            fail(std::string("truncated (") + what + ": " + std::to_string(count) + " bytes declared, " +
                 std::to_string(remaining()) + " present)");
        auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t fileOffset_;
    std::string where_;
};

bool hasTag(std::span<const std::uint8_t> bytes, std::string_view tag)
{
    // The cast matters where char is signed; both sides are compared as unsigned bytes.
    return bytes.size() == tag.size() && std::equal(tag.begin(), tag.end(), bytes.begin(),
                                                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Program change and channel pressure carry one data byte, the other channel messages two. Only
// meant for status bytes below 0xF0.
int dataBytesOf(std::uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
    }
}

struct TrackResult {
    std::vector<NoteEvent> events;
    std::vector<TempoChange> tempoChanges;
    std::int64_t endTick = 0;
};

TrackResult readTrack(Reader& track)
{
    TrackResult result;
    std::int64_t tick = 0;
    std::uint8_t runningStatus = 0;
    while (!track.atEnd()) {
        // Delta times count from the previous event, including events that are skipped, so each
        // one must be added.
        tick += track.vlq("delta time");
        const std::size_t eventOffset = track.fileOffset();
        std::uint8_t status = track.u8("event");
        std::array<std::uint8_t, 2> data{};
        int dataRead = 0;
        // A byte below 0x80 in the status position means the last channel status is repeated.
        // After 90 3C 64, an event starting with 40 is another note-on for key 0x40, and that byte
        // is already its first data byte.
        if (status < 0x80) {
            if (runningStatus == 0)
                track.fail("data byte " + hexByte(status) + " without a running status", eventOffset);
            data[0] = status;
            dataRead = 1;
            status = runningStatus;
        }

        if (status < 0xF0) { // channel message
            runningStatus = status;
            const int count = dataBytesOf(status);
            // Starts at dataRead, so a first byte already taken under running status is not read
            // twice.
            for (; dataRead < count; ++dataRead)
                data[static_cast<std::size_t>(dataRead)] = track.u8("channel message");
            // Keeps keys and velocities within 0..127, which the table of sounding notes in
            // parseSmf() relies on for its index.
            for (int i = 0; i < count; ++i) {
                if (data[static_cast<std::size_t>(i)] >= 0x80)
                    track.fail("status byte " + hexByte(data[static_cast<std::size_t>(i)]) +
                                   " inside a channel message",
                               eventOffset);
            }
            const auto kind = status & 0xF0;
            // Other channel messages, such as controllers and pitch bend, have been read in full
            // and are dropped.
            if (kind == 0x80 || kind == 0x90) {
                NoteEvent note;
                note.tick = tick;
                note.channel = static_cast<std::uint8_t>(status & 0x0F);
                note.key = data[0];
                note.velocity = data[1];
                // A note-on with velocity 0 is a note-off by MIDI convention.
                note.kind = (kind == 0x90 && data[1] > 0) ? NoteEvent::kOn : NoteEvent::kOff;
                result.events.push_back(note);
            }
            continue;
        }

        runningStatus = 0; // system-exclusive and meta events cancel running status
        if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t length = track.vlq("system-exclusive length");
            track.take(length, "system-exclusive data");
            continue;
        }
        // System-exclusive events were handled above, so 0xF1 to 0xF6 and 0xF8 to 0xFE are refused
        // here.
        if (status != 0xFF)
            track.fail("unexpected status byte " + hexByte(status), eventOffset);

        const std::uint8_t type = track.u8("meta event type");
        const std::uint32_t length = track.vlq("meta event length");
        // Taken for each meta type, so types that are not used below are skipped by their declared
        // length.
        const auto payload = track.take(length, "meta event data");
        if (type == 0x51) {
            if (payload.size() != 3)
                track.fail("tempo event with " + std::to_string(payload.size()) + " data bytes instead of 3",
                           eventOffset);
            // The bytes 07 A1 20 give 500000 microseconds per quarter note, which is 60000000 /
            // 500000 = 120 BPM.
            const std::uint32_t microsecondsPerQuarter =
                (std::uint32_t{payload[0]} << 16) | (std::uint32_t{payload[1]} << 8) | payload[2];
            if (microsecondsPerQuarter == 0)
                track.fail("tempo event of 0 microseconds per quarter note", eventOffset);
            result.tempoChanges.push_back(TempoChange{tick, 60'000'000.0 / microsecondsPerQuarter});
        } else if (type == 0x2F) {
            break; // end of track; anything after it in the chunk is ignored
        }
    }
    // Includes the delta time before the end-of-track event, so silence at the end counts. Without
    // that event, the last event in the chunk sets the end.
    result.endTick = tick;
    return result;
}

} // namespace

Song parseSmf(std::span<const std::uint8_t> bytes)
{
    Reader file(bytes, 0, "MIDI file");
    // The size test must come first, as first(4) is undefined on a shorter span.
    if (bytes.size() < 4 || !hasTag(bytes.first(4), "MThd"))
        throw SmfError("not a Standard MIDI File (no MThd header)");
    file.take(4, "header tag");
    const std::uint32_t headerLength = file.be(4, "header length");
    if (headerLength < 6)
        file.fail("header chunk of " + std::to_string(headerLength) + " bytes is shorter than 6");
    // The header starts at byte 8, after its tag and length. Taking the declared length moves the
    // file reader past extra bytes in a longer header.
    Reader header(file.take(headerLength, "header chunk"), 8, "MIDI file header");
    const std::uint32_t format = header.be(2, "format");
    const std::uint32_t trackCount = header.be(2, "track count");
    const std::uint32_t division = header.be(2, "time division");
    if (format == 2)
        throw SmfError("MIDI file format 2 (independent sequences) is not supported");
    if (format > 2)
        throw SmfError("unknown MIDI file format " + std::to_string(format));
    if (trackCount == 0)
        throw SmfError("the MIDI file has no tracks");
    if (format == 0 && trackCount != 1)
        throw SmfError("a format 0 MIDI file must have one track, this one declares " + std::to_string(trackCount));
    // The top bit selects SMPTE timing. With it clear, the value is the number of ticks per
    // quarter note.
    if ((division & 0x8000u) != 0)
        throw SmfError("SMPTE time division is not supported (only ticks per quarter note)");
    if (division == 0)
        throw SmfError("time division of 0 ticks per quarter note");

    Song song;
    song.ticksPerQuarter = static_cast<std::int32_t>(division);
    std::uint32_t tracksRead = 0;
    while (tracksRead < trackCount) {
        if (file.remaining() < 8)
            throw SmfError("truncated: " + std::to_string(trackCount) + " tracks declared, " +
                           std::to_string(tracksRead) + " found");
        const auto tag = file.take(4, "chunk tag");
        const std::uint32_t length = file.be(4, "chunk length");
        const std::size_t chunkOffset = file.fileOffset();
        // Taken before the tag is examined, so skipping an unknown chunk leaves the reader at the
        // next one. Such chunks do not count towards trackCount.
        const auto chunk = file.take(length, "chunk");
        if (!hasTag(tag, "MTrk"))
            continue; // unknown chunk types are skipped
        Reader track(chunk, chunkOffset, "track " + std::to_string(tracksRead + 1));
        TrackResult result = readTrack(track);
        song.events.insert(song.events.end(), result.events.begin(), result.events.end());
        song.tempoChanges.insert(song.tempoChanges.end(), result.tempoChanges.begin(), result.tempoChanges.end());
        // The song lasts as long as its longest track.
        song.endTick = std::max(song.endTick, result.endTick);
        ++tracksRead;
    }

    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    // Stability keeps events on the same tick in track and file order, so a note-off followed by a
    // new note-on of the same key is not swapped.
    std::stable_sort(song.events.begin(), song.events.end(), byTick);
    std::stable_sort(song.tempoChanges.begin(), song.tempoChanges.end(), byTick);

    // Release what is still sounding at the end, one note-off per unmatched note-on.
    std::array<std::uint32_t, 16 * 128> sounding{};
    for (const NoteEvent& e : song.events) {
        // One counter per channel and key: channel 2, key 60 uses slot 2 * 128 + 60 = 316.
        auto& count = sounding[e.channel * 128u + e.key];
        if (e.kind == NoteEvent::kOn)
            ++count;
        else if (count > 0)
            --count;
    }
    // Recovers channel and key from the slot: 316 / 128 = 2 and 316 % 128 = 60. No event lies
    // after endTick, so appending keeps the list sorted.
    for (std::size_t slot = 0; slot < sounding.size(); ++slot) {
        for (std::uint32_t i = 0; i < sounding[slot]; ++i) {
            song.events.push_back(NoteEvent{song.endTick, NoteEvent::kOff, static_cast<std::uint8_t>(slot / 128),
                                            static_cast<std::uint8_t>(slot % 128), 0});
        }
    }
    return song;
}

} // namespace ambrel::render
