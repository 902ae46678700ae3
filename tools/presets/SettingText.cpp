/*
 * Cuts setting texts into trimmed parts and converts number texts; splitSetting trims after
 * cutting, so blanks around the separators vanish, while parseNumber trims nothing and refuses
 * "0.4 ".
 */
#include "SettingText.h"

#include <charconv>
#include <cmath>

namespace ambrel::presets {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<SettingText> splitSetting(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // Searching starts past the slash, so an '=' in the module part is skipped: "A=B/C=1" gives
    // "A=B", "C" and "1".
    const auto equals = text.find('=', slash + 1);
    if (equals == std::string_view::npos)
        return std::nullopt;
    SettingText setting{std::string(trimmed(text.substr(0, slash))),
                        std::string(trimmed(text.substr(slash + 1, equals - slash - 1))),
                        std::string(trimmed(text.substr(equals + 1)))};
    if (setting.module.empty() || setting.name.empty() || setting.value.empty())
        return std::nullopt;
    return setting;
}

std::optional<double> parseNumber(std::string_view text)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "0.4x" stops the parse early, leaving end short of the text; "inf" and "nan" do parse, so
    // isfinite refuses them.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace ambrel::presets
