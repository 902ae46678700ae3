#pragma once

#include <cstdint>
#include <vector>

namespace ambrel::render {

// A note event on a song's tick timeline.
struct NoteEvent {
    enum Kind : std::uint8_t { kOff, kOn };

    std::int64_t tick = 0;
    Kind kind = kOn;
    std::uint8_t channel = 0;  // 0..15
    std::uint8_t key = 0;      // 0..127
    std::uint8_t velocity = 0; // 0..127; a note-on always has velocity >= 1
};

struct TempoChange {
    std::int64_t tick = 0;
    double bpm = 120.0; // quarter notes per minute
};

// The notes to play and the tempo changes that place them in time. Events are in
// time order (events on the same tick keep their order in the source); every
// note-on has a later or simultaneous note-off, at endTick at the latest.
struct Song {
    std::int32_t ticksPerQuarter = 480;
    std::vector<TempoChange> tempoChanges; // in tick order; may be empty
    std::vector<NoteEvent> events;
    std::int64_t endTick = 0; // end of the song, not before the last event
};

} // namespace ambrel::render
