#pragma once

#include "Song.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ambrel::render {

// A Standard MIDI File that cannot be read: what() says what is wrong and where.
class SmfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a Standard MIDI File of format 0 or 1 with a ticks-per-quarter-note
// time division. The result holds every tempo change and the note-ons and
// note-offs of all tracks and channels merged in time order (a note-on with
// velocity 0 is a note-off); notes still sounding when the song ends are
// released at its end, which is the latest end-of-track of all tracks. Running
// status, system-exclusive and meta events are understood; other events are
// skipped, and chunks other than MThd and MTrk are ignored. Every read is
// bounds-checked: truncated or malformed input throws SmfError.
Song parseSmf(std::span<const std::uint8_t> bytes);

} // namespace ambrel::render
