#pragma once

#include "PresetName.h"
#include "PresetValues.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::presets {

// A preset as its text source gives it: every row of the tables, those the
// text does not mention at their defaults.
struct Preset {
    std::string name;
    std::string category;
    std::vector<StateEntry> entries;
};

// A mistake in a preset text: what() is "FILE:LINE: message".
class PresetTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one category file. Its stem is the category; it holds presets, each
// opened by "[Name]" on a line of its own and followed by
// "MODULE/NAME = VALUE" lines. '#' starts a comment line. A value is a plain
// value in the parameter's range (a whole number for stepped ones) or, for
// list parameters, one of its labels or the index of one. Unknown modules or
// names, values not accepted, a parameter set twice in one preset, names that
// are empty, longer than 31 characters or not usable as a file name, and
// settings before the first name throw PresetTextError.
std::vector<Preset> parsePresetText(std::string_view text, const std::string& category, const std::string& fileName);

// Reads the files (each a category) and checks that no name is used twice.
std::vector<Preset> readPresetFiles(const std::vector<std::filesystem::path>& files);

// Sets one parameter of `entries` from "MODULE/NAME" and a value text. Throws
// std::invalid_argument with the reason.
void applySetting(std::vector<StateEntry>& entries, std::string_view module, std::string_view name,
                  std::string_view value);

} // namespace ambrel::presets
