/*
 * Paints a container's panel from back to front: background fill, outline, then a heading with a
 * fading rule, each left out when it is not set. Coordinates are local to the view, and the cairo
 * state is saved and restored so that line width and colours do not reach later drawing.
 */
#include "editor/ui/Container.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Painter.h"

namespace ambrel::ui {

Container::Container(const Rect& r) : ViewContainer(r) {}

Container::~Container() = default;

void Container::drawBackground(cairo_t* cr) {
    const Rect local{0, 0, getViewSize().width(), getViewSize().height()};
    unsigned back = 0;
    const bool hasBack = getBackgroundColor(back);
    cairo_save(cr);
    if (hasBack) {
        setSourceColor(cr, back);
        roundedRectPath(cr, local, roundRadius);
        cairo_fill(cr);
    }
    if (hasFrame) {
        // One unit of outline, drawn inside the panel.
        cairo_set_line_width(cr, 0.35);
        setSourceColor(cr, frameColor);
        // Cairo centres a stroke on its path, so an inset of half the 0.35 line width keeps the
        // outline inside the panel.
        roundedRectPath(cr, inset(local, 0.175), roundRadius);
        cairo_stroke(cr);
    }
    if (!title.empty()) {
        const double h = fontSize * 1.6;
        Rect heading{2, 0.4, local.right - 2, 0.4 + h};
        drawText(cr, title, heading, fontName, fontSize, fontColor, TextAlign::kLeft);
        // A thin amber rule under the heading, fading to the right.
        double w = textWidth(cr, title, fontName, fontSize);
        cairo_pattern_t* rule = cairo_pattern_create_linear(2 + w + 1, 0, local.right - 2, 0);
        cairo_pattern_add_color_stop_rgba(rule, 0, colorRed(palette::kAccent), colorGreen(palette::kAccent),
                                          colorBlue(palette::kAccent), 0.55);
        cairo_pattern_add_color_stop_rgba(rule, 1, colorRed(palette::kAccent), colorGreen(palette::kAccent),
                                          colorBlue(palette::kAccent), 0.0);
        cairo_set_source(cr, rule);
        // With a text width of 20 in a panel 100 wide, the rule runs from 23 to 98, the same span
        // as the gradient.
        cairo_rectangle(cr, 2 + w + 1, heading.top + h / 2 - 0.1, local.right - 4 - w - 1, 0.2);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this one can be released.
        cairo_pattern_destroy(rule);
    }
    cairo_restore(cr);
}

} // namespace ambrel::ui
