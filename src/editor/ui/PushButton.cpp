/*
 * Draws a captioned button and turns a left press followed by a release over it into one call of
 * the action. The pressed flag ties the mouse methods to draw(): a press sets it, moves keep it
 * equal to whether the pointer is inside, and a release or a cancel clears it. A new caption or a
 * flipped flag asks for a repaint through invalid().
 */
#include "editor/ui/PushButton.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Painter.h"

#include <cairo.h>

#include <algorithm>

namespace ambrel::ui {

PushButton::PushButton(const Rect& r, std::string t, std::function<void()> a)
    : View(r), title(std::move(t)), action(std::move(a)) {}

PushButton::~PushButton() = default;

void PushButton::setTitle(const std::string& t) {
    if (t == title) return;
    title = t;
    invalid();
}

void PushButton::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    cairo_save(cr);
    const Rect body = inset(r, 0.3);
    setSourceColor(cr, pressed ? withAlpha(color, 0.35) : backColor);
    roundedRectPath(cr, body, std::min(1.2, r.height() / 3));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.3);
    setSourceColor(cr, pressed ? color : frameColor);
    cairo_stroke(cr);
    if (menuLook) {
        const double textRight = drawMenuChevron(cr, body, color);
        const Rect textBox{body.left + 1.2, body.top, textRight, body.bottom};
        // Clipped so that a long caption ends before the chevron; the restore at the end lifts the
        // clip.
        cairo_rectangle(cr, textBox.left, textBox.top, textBox.width(), textBox.height());
        cairo_clip(cr);
        drawText(cr, title, textBox, fontName, fontSize, fontColor, TextAlign::kLeft);
    } else {
        drawText(cr, title, body, fontName, fontSize, fontColor, TextAlign::kCenter);
    }
    cairo_restore(cr);
}

MouseResult PushButton::onMouseDown(Point, MouseButtons buttons) {
    if (!buttons.isLeft()) return MouseResult::kNotHandled;
    pressed = true;
    invalid();
    return MouseResult::kHandled;
}

MouseResult PushButton::onMouseMoved(Point where, MouseButtons) {
    const bool inside = getViewSize().contains(where);
    if (inside != pressed) {
        pressed = inside;
        invalid();
    }
    return MouseResult::kHandled;
}

MouseResult PushButton::onMouseUp(Point where, MouseButtons) {
    // Taken before the flag is cleared, which happens ahead of the action so that isPressed() is
    // already false while it runs.
    const bool click = pressed && getViewSize().contains(where);
    pressed = false;
    invalid();
    if (click && action) {
        // The action may change the tree this button sits in; it keeps the
        // button alive until it returns.
        remember();
        // Runs a copy, since the action may call setAction() and replace the stored function
        // during its own call.
        auto run = action;
        run();
        forget();
    }
    return MouseResult::kHandled;
}

MouseResult PushButton::onMouseCancel() {
    pressed = false;
    invalid();
    return MouseResult::kHandled;
}

} // namespace ambrel::ui
