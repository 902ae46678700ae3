/*
 * Draws a rotary knob with cairo and turns vertical pointer travel into value changes. Drawing
 * takes the normalized value once and maps it through one angle function for both the arc and the
 * pointer, so the two agree. All radii and line widths follow from the shorter side of the view,
 * and the label goes into whatever height is left below. Because the label box is wider than the
 * view, invalidation covers the same extra width.
 */
#include "editor/ui/Knob.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Frame.h"

#include <algorithm>
#include <cmath>

namespace ambrel::ui {

namespace {
// Cairo's y axis points down, so angles grow clockwise: the travel runs from 0.75π to 2.25π (lower
// right) and leaves the gap at the bottom.
constexpr double kStartAngle = 0.75 * M_PI; // lower left
constexpr double kSweep = 1.5 * M_PI;       // 270°
constexpr double kDragRange = 100.0;        // units of vertical drag for the whole range
} // namespace

// The clamp keeps the angle inside the travel: 0 gives 0.75π, 0.5 gives 1.5π (straight up) and 1
// gives 2.25π.
double Knob::angleOf(double normalized) { return kStartAngle + std::clamp(normalized, 0.0, 1.0) * kSweep; }

Knob::Knob(const Rect& r, IControlListener* l, int32_t t) : DragControl(r, l, t) {}

Knob::~Knob() = default;

void Knob::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    const double side = std::min(r.width(), r.height());
    const double cx = (r.left + r.right) / 2;
    // The circle sits at the top of the view, so spare height is left below it for the label.
    const double cy = r.top + side / 2;
    const double arcWidth = std::max(0.6, side * 0.08);
    // Cairo centres a stroke on its path, so half the line width comes off the radius. A side of
    // 20 gives a width of 1.6, an arc radius of 9 and a body radius of 7.08; a side of 2 gives a
    // negative body radius, and the body is then skipped.
    const double arcRadius = side / 2 - arcWidth / 2 - 0.2;
    const double bodyRadius = arcRadius - arcWidth * 1.2;
    const double v = static_cast<double>(getValueNormalized());

    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);

    // Travel, then the value's arc over it.
    cairo_set_line_width(cr, arcWidth);
    setSourceColor(cr, palette::kAccentDim);
    // A leftover current point would be joined to the start of the arc by a line.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, arcRadius, kStartAngle, kStartAngle + kSweep);
    cairo_stroke(cr);
    // At zero there is no arc to show, and round caps could still leave a dot at the start.
    if (v > 0) {
        setSourceColor(cr, getColor());
        cairo_arc(cr, cx, cy, arcRadius, kStartAngle, angleOf(v));
        cairo_stroke(cr);
    }

    // Body with a soft rim light from above.
    if (bodyRadius > 0) {
        cairo_pattern_t* shade = cairo_pattern_create_linear(cx, cy - bodyRadius, cx, cy + bodyRadius);
        cairo_pattern_add_color_stop_rgba(shade, 0, colorRed(palette::kKnobRim), colorGreen(palette::kKnobRim),
                                          colorBlue(palette::kKnobRim), 1);
        cairo_pattern_add_color_stop_rgba(shade, 1, colorRed(getBackColor()), colorGreen(getBackColor()),
                                          colorBlue(getBackColor()), 1);
        cairo_set_source(cr, shade);
        cairo_arc(cr, cx, cy, bodyRadius, 0, 2 * M_PI);
        // The path is kept for the rim stroke that follows.
        cairo_fill_preserve(cr);
        // The context holds its own reference to the pattern, so this one can go before the
        // stroke.
        cairo_pattern_destroy(shade);
        cairo_set_line_width(cr, 0.3);
        setSourceColor(cr, palette::kKnobRim);
        cairo_stroke(cr);

        // Pointer.
        double a = angleOf(v);
        cairo_set_line_width(cr, std::max(0.4, side * 0.06));
        setSourceColor(cr, palette::kHandle);
        cairo_move_to(cr, cx + std::cos(a) * bodyRadius * 0.25, cy + std::sin(a) * bodyRadius * 0.25);
        cairo_line_to(cr, cx + std::cos(a) * bodyRadius * 0.9, cy + std::sin(a) * bodyRadius * 0.9);
        cairo_stroke(cr);
    }

    // Caption or value text under the body.
    if (r.height() > side + 1) {
        Rect box{r.left - kCaptionOverhang, r.top + side, r.right + kCaptionOverhang, r.bottom};
        bool showValueText = valueTextShown() && *getValueText();
        // Either branch gives a temporary string, which the const reference keeps alive to the end
        // of the block.
        const std::string& text = showValueText ? std::string(getValueText()) : getTitle();
        drawText(cr, text, box, getFontName(), getFontSize(), showValueText ? getColor() : getFontColor(),
                 TextAlign::kCenter);
    } else if (valueTextShown() && *getValueText()) {
        // No room below: a small badge over the body while editing.
        double w = textWidth(cr, getValueText(), getFontName(), getFontSize()) + 2;
        double h = getFontSize() * 1.4;
        Rect box{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
        setSourceColor(cr, palette::kMenuBack);
        cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
        cairo_fill(cr);
        drawText(cr, getValueText(), box, getFontName(), getFontSize(), getFontColor(), TextAlign::kCenter);
    }
    cairo_restore(cr);
}

void Knob::invalid() {
    DragControl::invalid();
    // Without a frame there is nothing to repaint; with one, the wider area keeps the ends of a
    // long caption from going stale.
    if (Frame* frame = getFrame()) {
        const Rect own = frameRect();
        frame->invalidRect(Rect{own.left - kCaptionOverhang, own.top, own.right + kCaptionOverhang, own.bottom});
    }
}

// Upward travel is positive although y grows downward: from y 80 to y 55 gives 0.25 of the range.
double Knob::dragDelta(Point from, Point to) const { return (from.y - to.y) / kDragRange; }

} // namespace ambrel::ui
