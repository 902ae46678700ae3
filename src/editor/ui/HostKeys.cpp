/*
 * Translates a host's key triple (character, virtual key code, modifier bits) into the KeyEvent
 * that the views read, expressed as an X11 keysym plus a character. Modifiers are folded in first,
 * so every return path carries them. A nonzero virtual key then decides alone, and the character
 * counts only when that code is 0.
 */
#include "editor/ui/HostKeys.h"

#include <X11/keysym.h>

namespace ambrel::ui {

namespace {
// The keysym that types a character: Latin-1 is its own, the rest of
// Unicode sits above 0x1000000.
unsigned long keysymOf(char32_t c) { return c < 0x100 ? static_cast<unsigned long>(c) : 0x1000000ul + c; }
} // namespace

KeyEvent keyEventFromHost(char16_t character, int16_t virtualKey, int16_t modifiers) {
    KeyEvent key;
    if (modifiers & hostkey::kShiftModifier) key.modifiers.bits |= MouseButtons::kShift;
    // Command and Control both end up as kControl, so views cannot tell them apart.
    if (modifiers & (hostkey::kCommandModifier | hostkey::kControlModifier)) key.modifiers.bits |= MouseButtons::kControl;
    // Printing keys set keysym and character together; the named keys below set the keysym only,
    // leaving the character at its default.
    const auto typed = [&key](char32_t c) {
        key.keysym = keysymOf(c);
        key.character = c;
        return key;
    };
    switch (virtualKey) {
    case hostkey::kBack: key.keysym = XK_BackSpace; return key;
    case hostkey::kTab: key.keysym = XK_Tab; return key;
    case hostkey::kReturn: key.keysym = XK_Return; return key;
    case hostkey::kEnter: key.keysym = XK_KP_Enter; return key;
    case hostkey::kEscape: key.keysym = XK_Escape; return key;
    case hostkey::kSpace: return typed(U' ');
    case hostkey::kEnd: key.keysym = XK_End; return key;
    case hostkey::kHome: key.keysym = XK_Home; return key;
    case hostkey::kLeft: key.keysym = XK_Left; return key;
    case hostkey::kUp: key.keysym = XK_Up; return key;
    case hostkey::kRight: key.keysym = XK_Right; return key;
    case hostkey::kDown: key.keysym = XK_Down; return key;
    case hostkey::kInsert: key.keysym = XK_Insert; return key;
    case hostkey::kDelete: key.keysym = XK_Delete; return key;
    case hostkey::kMultiply: return typed(U'*');
    case hostkey::kAdd: return typed(U'+');
    case hostkey::kSeparator: return typed(U',');
    case hostkey::kSubtract: return typed(U'-');
    case hostkey::kDecimal: return typed(U'.');
    case hostkey::kDivide: return typed(U'/');
    default: break;
    }
    // Relies on the ten numpad codes being consecutive: kNumpad0 + 7 gives U'7', keysym 0x37.
    if (virtualKey >= hostkey::kNumpad0 && virtualKey <= hostkey::kNumpad0 + 9)
        return typed(static_cast<char32_t>(U'0' + (virtualKey - hostkey::kNumpad0)));
    if (virtualKey != 0) return key; // function keys and the like: no key the views know
    // Control codes stand in for named keys here; line feed and carriage return both become
    // Return.
    switch (character) {
    case 0: return key;
    case 8: key.keysym = XK_BackSpace; return key;
    case 9: key.keysym = XK_Tab; return key;
    case 10:
    case 13: key.keysym = XK_Return; return key;
    case 27: key.keysym = XK_Escape; return key;
    case 127: key.keysym = XK_Delete; return key;
    default: break;
    }
    // Surrogate halves alone are no character.
    if (character >= 0xD800 && character < 0xE000) return key;
    if (character < 0x20) return key;
    // For example, 0x20AC gets keysym 0x10020AC, while 'a' keeps 0x61 for both.
    return typed(static_cast<char32_t>(character));
}

} // namespace ambrel::ui
