#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ambrel::presets {

// One "MODULE/NAME=VALUE" text split into its parts. The module ends at the
// first '/', the value starts after the first '=' that follows it, so names
// and labels may contain '/' ("MIX/Mix/Ring=0.2", "VCF/Slope=24dB/Oct").
// Blanks around each part are dropped ("VCF/Cutoff = 0.4").
struct SettingText {
    std::string module;
    std::string name;
    std::string value;
};

// The text without the blanks (spaces, tabs, carriage returns) at its ends.
std::string_view trimmed(std::string_view text);

// None for a text without '/' and a later '=', or with an empty part.
std::optional<SettingText> splitSetting(std::string_view text);

// A finite number that fills the whole text, or none.
std::optional<double> parseNumber(std::string_view text);

} // namespace ambrel::presets
