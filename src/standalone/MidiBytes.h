#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ambrel::standalone {

// A note message as the synthesizer takes it: key 0..127, velocity 0..127.
struct NoteMessage {
    bool on = false;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

// The note in one raw MIDI message (status byte first, any channel): a note-on
// with velocity 0 is a note-off, as keyboards send it. None for every other
// message and for cut or malformed ones.
inline std::optional<NoteMessage> decodeNote(const std::uint8_t* bytes, std::size_t size)
{
    if (bytes == nullptr || size < 3)
        return std::nullopt;
    const std::uint8_t kind = bytes[0] & 0xF0;
    if ((kind != 0x80 && kind != 0x90) || (bytes[1] & 0x80) != 0 || (bytes[2] & 0x80) != 0)
        return std::nullopt;
    const bool on = kind == 0x90 && bytes[2] != 0;
    return NoteMessage{on, bytes[1], bytes[2]};
}

} // namespace ambrel::standalone
