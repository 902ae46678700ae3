/*
 * Tests a name's length and end characters, then each character, against the rules for preset
 * names.
 */
#include "PresetName.h"

namespace ambrel::presets {

bool validPresetName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.' || name.front() == ' ' ||
        name.back() == ' ')
        return false;
    for (const char c : name) {
        // Bytes from 0x80 up fail here whether char is signed (negative) or unsigned (above 0x7e).
        if (c < 0x20 || c > 0x7e || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

} // namespace ambrel::presets
