/*
 * Draws a two-state button and flips its value on a left click. Both mouse handlers lead to the
 * same toggle(), and the style decides which of them calls it, so one click does not flip the
 * value twice. Drawing and toggling tell on from off by the same threshold, a normalized value
 * above 0.5.
 */
#include "editor/ui/OnOffButton.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Painter.h"

namespace ambrel::ui {

OnOffButton::OnOffButton(const Rect& r, IControlListener* l, int32_t t, int s) : Control(r, l, t), style(s) {}

OnOffButton::~OnOffButton() = default;

namespace {
// Flips between min and max as one edit.
void toggle(Control& c) {
    // A value between the ends is rounded to a state first: 0.7 counts as on and goes to min, 0.5
    // counts as off and goes to max. The value is set before valueChanged(), so that a listener
    // reads the new state.
    bool on = c.getValueNormalized() > 0.5f;
    c.beginEdit();
    c.setValue(on ? c.getMin() : c.getMax());
    c.valueChanged();
    c.endEdit();
}
} // namespace

void OnOffButton::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    const bool on = getValueNormalized() > 0.5f;
    // A height of 3 gives a radius of 1; from 3.6 upwards it stays at 1.2.
    const double radius = std::min(1.2, r.height() / 3);
    cairo_save(cr);
    Rect body = inset(r, 0.3);
    if (on) {
        // A lit button glows a little beyond its edge.
        setSourceColor(cr, withAlpha(getColor(), 0.3));
        roundedRectPath(cr, inset(r, -0.2), radius + 0.4);
        cairo_fill(cr);
        cairo_pattern_t* lit = cairo_pattern_create_linear(0, body.top, 0, body.bottom);
        cairo_pattern_add_color_stop_rgba(lit, 0, 1.0, 0.82, 0.55, 1);
        cairo_pattern_add_color_stop_rgba(lit, 1, colorRed(getColor()), colorGreen(getColor()),
                                          colorBlue(getColor()), 1);
        cairo_set_source(cr, lit);
        roundedRectPath(cr, body, radius);
        cairo_fill(cr);
        cairo_pattern_destroy(lit);
    } else {
        setSourceColor(cr, getBackColor());
        roundedRectPath(cr, body, radius);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 0.3);
        setSourceColor(cr, getFrameColor());
        cairo_stroke(cr);
    }
    if (!getTitle().empty())
        drawText(cr, getTitle(), body, getFontName(), getFontSize(), on ? palette::kPanel : getFontColor(),
                 TextAlign::kCenter);
    cairo_restore(cr);
}

MouseResult OnOffButton::onMouseDown(Point, MouseButtons buttons) {
    if (!buttons.isLeft()) return MouseResult::kNotHandled;
    // The press is reported as handled in either style, even when the flip waits for the release.
    if (style == kPreListenerUpdate) toggle(*this);
    return MouseResult::kHandled;
}

MouseResult OnOffButton::onMouseUp(Point where, MouseButtons) {
    // A release outside the view leaves the value alone, so a press can be called off by dragging
    // away.
    if (style == kPostListenerUpdate && getViewSize().contains(where)) toggle(*this);
    return MouseResult::kHandled;
}

} // namespace ambrel::ui
