#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ambrel::presets {

// A class ID as the preset file format writes it: 32 upper-case hex digits,
// its four 32-bit words in order.
std::string classIdText(std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4);

// A VST 3 preset file: the header ("VST3", version 1, the class ID, the
// offset of the chunk list), the chunks and the chunk list ("List", count,
// then id, offset and size of each). This plug-in's files carry one chunk,
// "Comp", the component state; its controller keeps no state of its own, so
// there is no "Cont" chunk.
std::vector<std::uint8_t> writeVstPreset(const std::string& classId, std::span<const std::uint8_t> componentState);

struct VstPreset {
    std::string classId;
    std::vector<std::uint8_t> componentState;
    bool hasControllerState = false;
};

// Reads any well-formed preset file: checks the header, the list and that
// every chunk lies inside the file. None for anything else, with the reason
// in `why`. Safe on any input.
std::optional<VstPreset> readVstPreset(std::span<const std::uint8_t> bytes, std::string& why);

} // namespace ambrel::presets
