#pragma once

#include <cstddef>
#include <string_view>

namespace ambrel::presets {

inline constexpr std::size_t kMaxNameLength = 31;

// Whether the name can be a preset's name (and so a file's): 1 to 31
// printable ASCII characters, no '/', '\\' or ':', not starting with '.' or a
// blank, not ending with a blank.
bool validPresetName(std::string_view name);

} // namespace ambrel::presets
