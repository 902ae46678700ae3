#pragma once

#include <pluginterfaces/base/ftypes.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ambrel::host {

// UTF-16 text from the VST 3 interfaces (parameter titles, unit names) as UTF-8.
// Reads up to the first zero or maxLength code units, whichever comes first, so a
// String128 that is not terminated is still read safely.
std::string toUtf8(const Steinberg::char16* text, std::size_t maxLength);

// UTF-8 to the zero-terminated UTF-16 the VST 3 interfaces take (TChar*).
// Malformed sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);

// A fixed-size char array from a factory's class info as a string, without
// reading past the array when it is not terminated.
template <std::size_t N>
std::string fromFixedChars(const char (&text)[N])
{
    std::size_t length = 0;
    while (length < N && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

} // namespace ambrel::host
