/*
 * Edits one line of text held as whole characters, so that the caret is a plain index, and
 * converts to UTF-8 only for callers, handlers and drawing. Key presses change the text, caret and
 * mark in onKeyDown(), which then asks for a repaint; draw() works out the scroll offset afresh
 * from the caret. A second copy, committed, holds what Escape restores and is renewed by setText()
 * and Enter.
 */
#include "editor/ui/TextEntry.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Frame.h"
#include "editor/ui/Painter.h"
#include "editor/ui/Utf8.h"

#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>

namespace ambrel::ui {

TextEntry::TextEntry(const Rect& r) : View(r) {}

TextEntry::~TextEntry() = default;

void TextEntry::setText(const std::string& t) {
    text = utf8ToCharacters(t);
    committed = text;
    caret = text.size();
    selected = false;
    invalid();
}

void TextEntry::selectAll() {
    selected = true;
    // While the mark is set the caret stays at the end of the text; onKeyDown() relies on this for
    // Right.
    caret = text.size();
    invalid();
}

std::string TextEntry::getText() const { return charactersToUtf8(text); }

bool TextEntry::hasFocus() const {
    // Focus is asked of the frame and not stored here, so a field outside a frame has none.
    const Frame* frame = getFrame();
    return frame && frame->getFocusView() == this;
}

MouseResult TextEntry::onMouseDown(Point, MouseButtons buttons) {
    // The frame makes the field its focus view on the press itself.
    if (!buttons.isLeft()) return MouseResult::kNotHandled;
    if (selected) {
        selected = false;
        invalid();
    }
    return MouseResult::kHandled;
}

void TextEntry::focusLost() {
    if (onFocusLost) onFocusLost();
}

// Keep this list in step with the cases of onKeyDown(): onKeyUp() uses it to claim the release of
// the same keys.
bool TextEntry::isEditingKey(unsigned long keysym) {
    switch (keysym) {
    case XK_BackSpace:
    case XK_Delete:
    case XK_KP_Delete:
    case XK_Left:
    case XK_KP_Left:
    case XK_Right:
    case XK_KP_Right:
    case XK_Home:
    case XK_KP_Home:
    case XK_End:
    case XK_KP_End:
    case XK_Return:
    case XK_KP_Enter:
    case XK_Escape:
        return true;
    default:
        return false;
    }
}

bool TextEntry::typesCharacter(const KeyEvent& key) {
    const bool control = (key.modifiers.bits & MouseButtons::kControl) != 0;
    // Leaves out control codes such as Tab (0x09) and Delete (0x7F), which arrive as characters
    // but are not text.
    return key.character >= 0x20 && key.character != 0x7F && !control;
}

bool TextEntry::onKeyUp(const KeyEvent& key) { return isEditingKey(key.keysym) || typesCharacter(key); }

bool TextEntry::onKeyDown(const KeyEvent& key) {
    // Remembered before the mark is dropped, because the cases below act differently on marked
    // text.
    const bool wasSelected = hasSelection();
    selected = false;
    const auto clear = [this] {
        text.clear();
        caret = 0;
    };
    switch (key.keysym) {
    case XK_BackSpace:
        if (wasSelected) clear();
        else if (caret > 0) text.erase(--caret, 1);
        break;
    case XK_Delete:
    case XK_KP_Delete:
        if (wasSelected) clear();
        else if (caret < text.size()) text.erase(caret, 1);
        break;
    case XK_Left:
    case XK_KP_Left:
        if (wasSelected) caret = 0;
        else if (caret > 0) --caret;
        break;
    case XK_Right:
    case XK_KP_Right:
        if (caret < text.size() && !wasSelected) ++caret;
        break;
    case XK_Home:
    case XK_KP_Home:
        caret = 0;
        break;
    case XK_End:
    case XK_KP_End:
        caret = text.size();
        break;
    case XK_Return:
    case XK_KP_Enter: {
        // Stored before the handler runs, so a handler that calls setText() has the last word on
        // what Escape restores.
        committed = text;
        invalid();
        // The handler may take the field out of the tree: nothing after it.
        if (onCommit) onCommit(charactersToUtf8(text));
        return true;
    }
    case XK_Escape:
        text = committed;
        caret = text.size();
        // The repaint is requested ahead of the handler, as for Enter, so that no member is
        // touched after the call.
        invalid();
        if (onCancel) onCancel();
        return true;
    default:
        if (!typesCharacter(key)) {
            selected = wasSelected; // a key the field does not use changes nothing
            return false;
        }
        // Cleared before the length check, so typing over a marked text works even when the field
        // is full.
        if (wasSelected) clear();
        if (maxLength > 0 && text.size() >= maxLength) break; // used, but nothing more fits
        text.insert(caret++, 1, key.character);
        break;
    }
    invalid();
    return true;
}

void TextEntry::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    const bool focused = hasFocus();
    cairo_save(cr);
    const Rect field = inset(r, 0.3);
    setSourceColor(cr, backColor);
    roundedRectPath(cr, field, 1.0);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.3);
    setSourceColor(cr, focused ? caretColor : frameColor);
    cairo_stroke(cr);

    const Rect box{field.left + 1.2, field.top, field.right - 1.2, field.bottom};
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    const std::string all = charactersToUtf8(text);
    const double caretX = textWidth(cr, charactersToUtf8(text.substr(0, caret)), fontName, fontSize);
    // Scrolled so that the caret stays inside the box.
    const double shift = std::max(0.0, caretX - (box.width() - 0.6));
    if (hasSelection()) {
        const double mid = (box.top + box.bottom) / 2;
        setSourceColor(cr, withAlpha(caretColor, 0.35));
        cairo_rectangle(cr, box.left - shift, mid - fontSize * 0.6, textWidth(cr, all, fontName, fontSize) + 0.3,
                        fontSize * 1.2);
        cairo_fill(cr);
    }
    // This rectangle is made wider than the whole text; the clip set above is what cuts it to the
    // field.
    drawText(cr, all, {box.left - shift, box.top, box.right + shift + textWidth(cr, all, fontName, fontSize), box.bottom},
             fontName, fontSize, fontColor, TextAlign::kLeft);
    if (focused) {
        const double x = box.left - shift + caretX + 0.15;
        const double h = fontSize * 0.8;
        const double mid = (box.top + box.bottom) / 2;
        setSourceColor(cr, caretColor);
        cairo_set_line_width(cr, 0.3);
        cairo_move_to(cr, x, mid - h / 2);
        cairo_line_to(cr, x, mid + h / 2);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

} // namespace ambrel::ui
