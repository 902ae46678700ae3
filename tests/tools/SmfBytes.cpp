/*
 * Composes MIDI data by joining small byte vectors: event helpers put the delta time first,
 * track() adds a chunk name and length, and smf() sets a header before the tracks. Numbers are
 * written high byte first. Arguments are not checked, so tests can build malformed files too.
 */
#include "SmfBytes.h"

namespace ambrel::test {

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes vlq(std::uint32_t value)
{
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    // Each pass puts seven more bits in front, marked with the top bit: 480 becomes 0x83 0x60.
    while ((value >>= 7) != 0)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

namespace {

Bytes be32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes be16(std::uint16_t value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

} // namespace

Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    return Bytes{'M', 'T', 'h', 'd'} + be32(6) + be16(format) + be16(tracks) + be16(division);
}

Bytes track(const Bytes& events)
{
    return Bytes{'M', 'T', 'r', 'k'} + be32(static_cast<std::uint32_t>(events.size())) + events;
}

Bytes smf(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> tracks)
{
    Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
    for (const Bytes& t : tracks)
        out = out + track(t);
    return out;
}

Bytes noteOn(std::uint32_t delta, std::uint8_t key, std::uint8_t velocity, std::uint8_t channel)
{
    // The channel shares a byte with the event type, so it must be 0 to 15.
    return vlq(delta) + Bytes{static_cast<std::uint8_t>(0x90 | channel), key, velocity};
}

Bytes noteOff(std::uint32_t delta, std::uint8_t key, std::uint8_t channel)
{
    // Release velocity is fixed at 64, which the parser tests expect.
    return vlq(delta) + Bytes{static_cast<std::uint8_t>(0x80 | channel), key, 64};
}

Bytes tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
{
    // Only the low 24 bits are written: 500000 becomes 07 A1 20.
    return vlq(delta) + Bytes{0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
                              static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
                              static_cast<std::uint8_t>(microsecondsPerQuarter)};
}

Bytes endOfTrack(std::uint32_t delta)
{
    return vlq(delta) + Bytes{0xFF, 0x2F, 0x00};
}

} // namespace ambrel::test
