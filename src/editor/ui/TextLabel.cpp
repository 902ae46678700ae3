/*
 * Draws one line of text over an optional background; a null text counts as empty, and setting the
 * same text again causes no repaint.
 */
#include "editor/ui/TextLabel.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"

#include <cairo.h>

namespace ambrel::ui {

TextLabel::TextLabel(const Rect& r, const char* t) : View(r), text(t ? t : "") {}

TextLabel::~TextLabel() = default;

void TextLabel::setText(const char* t) {
    std::string s = t ? t : "";
    if (s == text) return;
    text = std::move(s);
    invalid();
}

void TextLabel::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    // The low byte of the color is its alpha, so a fully transparent background is not drawn.
    if (!transparent && (backColor & 0xFF) != 0) {
        setSourceColor(cr, backColor);
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
    }
    // An unknown alignment value falls back to centered.
    TextAlign a = align == kLeft ? TextAlign::kLeft : align == kRight ? TextAlign::kRight : TextAlign::kCenter;
    Rect box{r.left + 0.5, r.top, r.right - 0.5, r.bottom};
    drawText(cr, text, box, fontName, fontSize, fontColor, a);
}

} // namespace ambrel::ui
