#pragma once

// Builds Standard MIDI Files byte by byte for the tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ambrel::test {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);

// A variable-length quantity.
Bytes vlq(std::uint32_t value);
// An MThd chunk.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division);
// An MTrk chunk around the given events (delta times included).
Bytes track(const Bytes& events);
// Header and tracks; the header's track count is the number of tracks given.
Bytes smf(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> tracks);

// Events, each with its delta time.
Bytes noteOn(std::uint32_t delta, std::uint8_t key, std::uint8_t velocity, std::uint8_t channel = 0);
Bytes noteOff(std::uint32_t delta, std::uint8_t key, std::uint8_t channel = 0);
Bytes tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter);
Bytes endOfTrack(std::uint32_t delta = 0);

} // namespace ambrel::test
