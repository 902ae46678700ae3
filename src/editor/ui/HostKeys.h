#pragma once

#include "editor/ui/View.h"

#include <cstdint>

namespace ambrel::ui {

// Keys as a host passes them through IPlugView::onKeyDown / onKeyUp: the
// character typed (UTF-16), a virtual key code for keys that type none, and
// the modifiers held.
namespace hostkey {
// The virtual key codes a host sends, in the interface's numbering.
enum : int16_t {
    kBack = 1,
    kTab = 2,
    kReturn = 4,
    kEscape = 6,
    kSpace = 7,
    kEnd = 9,
    kHome = 10,
    kLeft = 11,
    kUp = 12,
    kRight = 13,
    kDown = 14,
    kEnter = 19, // the keypad's
    kInsert = 21,
    kDelete = 22,
    kNumpad0 = 24, // … kNumpad0 + 9
    kMultiply = 34,
    kAdd = 35,
    kSeparator = 36,
    kSubtract = 37,
    kDecimal = 38,
    kDivide = 39,
};
// Modifier bits. On Linux the "command" key is Control.
enum : int16_t { kShiftModifier = 1 << 0, kAltModifier = 1 << 1, kCommandModifier = 1 << 2, kControlModifier = 1 << 3 };
} // namespace hostkey

// The key event the frame's views get for a key from the host: the X keysym
// of a virtual key (Return, Escape, the cursor keys, the keypad's digits…),
// else of the character. A host that puts a control character in place of a
// virtual key (8, 9, 13, 27, 127) gets the same keys. Nothing (keysym 0) for
// a key the views have no name for.
KeyEvent keyEventFromHost(char16_t character, int16_t virtualKey, int16_t modifiers);

} // namespace ambrel::ui
