#include "editor/ui/TextEntry.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Frame.h"
#include "editor/ui/Painter.h"

#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>

namespace ambrel::ui {

std::u32string utf8ToCharacters(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + static_cast<size_t>(std::max(extra, 0)) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string charactersToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TextEntry::TextEntry(const Rect& r) : View(r) {}

TextEntry::~TextEntry() = default;

void TextEntry::setText(const std::string& t) {
    text = utf8ToCharacters(t);
    committed = text;
    caret = text.size();
    invalid();
}

std::string TextEntry::getText() const { return charactersToUtf8(text); }

bool TextEntry::hasFocus() const {
    const Frame* frame = getFrame();
    return frame && frame->getFocusView() == this;
}

MouseResult TextEntry::onMouseDown(Point, MouseButtons buttons) {
    // The frame makes the field its focus view on the press itself.
    return buttons.isLeft() ? MouseResult::kHandled : MouseResult::kNotHandled;
}

bool TextEntry::onKeyDown(const KeyEvent& key) {
    const bool control = (key.modifiers.bits & MouseButtons::kControl) != 0;
    switch (key.keysym) {
    case XK_BackSpace:
        if (caret > 0) text.erase(--caret, 1);
        break;
    case XK_Delete:
    case XK_KP_Delete:
        if (caret < text.size()) text.erase(caret, 1);
        break;
    case XK_Left:
    case XK_KP_Left:
        if (caret > 0) --caret;
        break;
    case XK_Right:
    case XK_KP_Right:
        if (caret < text.size()) ++caret;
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
        committed = text;
        invalid();
        // The handler may take the field out of the tree: nothing after it.
        if (onCommit) onCommit(charactersToUtf8(text));
        return true;
    }
    case XK_Escape:
        text = committed;
        caret = text.size();
        invalid();
        if (onCancel) onCancel();
        return true;
    default:
        if (key.character < 0x20 || key.character == 0x7F || control) return false;
        if (maxLength > 0 && text.size() >= maxLength) return true; // used, but nothing more fits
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
