#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ambrel::presets {

// One row of the two parameter tables in the order the component state lists
// them (synthesis table, then performance table; modules and rows in order).
// Placeholder rows have no value.
struct StateEntry {
    std::int32_t processorId = 0;
    std::int32_t moduleId = 0;
    std::int32_t paramId = 0;
    std::int32_t type = 0; // ParamInfo::kNone, kFloat or kInt
    std::string module;
    std::string name;
    float floatValue = 0.0f;
    std::int32_t intValue = 0;

    std::string text() const; // the value as the preset text writes it
};

// Every row at its table default.
std::vector<StateEntry> defaultEntries();

// The component state of these values, byte for byte as the processor's
// getState writes it (1600 bytes for the current tables).
std::vector<std::uint8_t> componentState(std::span<const StateEntry> entries);

// The values of a component state laid out exactly as componentState writes
// it for the current tables: same rows, same order, values in range. None for
// anything else, with the reason in `why`.
std::optional<std::vector<StateEntry>> readComponentState(std::span<const std::uint8_t> bytes, std::string& why);

} // namespace ambrel::presets
