#pragma once

#include <string>

namespace ambrel::ui {

// UTF-8, the encoding of every text the UI layer draws.

// Appends one character.
void appendUtf8(std::string& out, char32_t c);
// UTF-8 to characters (a malformed byte reads as U+FFFD) and back.
std::u32string utf8ToCharacters(const std::string& text);
std::string charactersToUtf8(const std::u32string& text);

} // namespace ambrel::ui
