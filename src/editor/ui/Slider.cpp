/*
 * Draws a slider and converts pointer travel into value changes. The normalized value passes
 * through handlePosition(), which applies the inverse flip and the optional bins, and draw() lays
 * out the groove, fill, handle and value text from that one position. A vertical slider paints its
 * text outside its own bounds, so readoutArea() serves both as the clip in draw() and as the extra
 * region invalid() repaints.
 */
#include "editor/ui/Slider.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Frame.h"
#include "editor/ui/Painter.h"

#include <algorithm>
#include <cmath>

namespace ambrel::ui {

namespace {
// Drag distance (units) that sweeps the whole range when the travel is short.
constexpr double kMinimumDragTravel = 60.0;
// Width of a vertical slider's value text column, in font sizes: room for
// "-12.5 dB" or "1.76 kHz".
constexpr double kReadoutColumnEms = 5.0;
// Height of the value text's box, in font sizes.
constexpr double kReadoutLineEms = 1.4;

// Handle size across the travel: 80% of the slider's breadth, at most 5 units. draw() and
// readoutArea() share it so that the text column starts just clear of the handle.
double handleWidthOf(const Rect& r, bool vertical) { return std::min((vertical ? r.width() : r.height()) * 0.8, 5.0); }
} // namespace

double discreteHandlePosition(double v, int steps) {
    if (steps <= 0) return v;
    // The cap matters at v = 1: with 4 steps floor(4) would name a fifth bin, so bin 3 is used and
    // the handle sits at 0.875. For v = 0.5 the bin is 2 and the position 0.625.
    double bin = std::min(std::floor(v * steps), static_cast<double>(steps - 1));
    bin = std::max(bin, 0.0);
    return (bin + 0.5) / steps;
}

Slider::Slider(const Rect& r, IControlListener* l, int32_t t, int s) : DragControl(r, l, t), style(s) {}

Slider::~Slider() = default;

void Slider::setDiscreteSteps(int steps) {
    steps = std::max(steps, 0);
    if (steps == discreteSteps) return;
    discreteSteps = steps;
    invalid();
}

Rect Slider::readoutArea() const {
    const Rect& r = getViewSize();
    if (!(style & kVertical)) return r;
    const double h = getFontSize() * kReadoutLineEms;
    const double left = (r.left + r.right) / 2 + handleWidthOf(r, true) / 2 + 0.5;
    // Half a text line is added above and below because the text box is centred on the handle,
    // which can stand close to either end.
    return Rect{left, r.top - h / 2, left + getFontSize() * kReadoutColumnEms, r.bottom + h / 2};
}

void Slider::invalid() {
    DragControl::invalid();
    if (!(style & kVertical)) return;
    Frame* frame = getFrame();
    if (!frame) return;
    const Rect own = frameRect();
    const Rect& r = getViewSize();
    // The column reaches beyond the view's bounds, so the base class call does not cover it.
    // Shifting by the difference between the view's frame and parent positions turns the area into
    // frame coordinates.
    frame->invalidRect(readoutArea().offset(own.left - r.left, own.top - r.top));
}

double Slider::handlePosition() const {
    double v = static_cast<double>(getValueNormalized());
    // Flipped before binning, which matters on a bin edge: 0.25 with 4 steps becomes 0.75 and
    // lands at 0.875, while flipping after binning would give 0.625.
    if (style & kInverse) v = 1.0 - v;
    return discreteHandlePosition(v, discreteSteps);
}

void Slider::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    const bool vertical = (style & kVertical) != 0;
    const double t = handlePosition();
    const double thickness = std::min(1.2, (vertical ? r.width() : r.height()) * 0.3);
    const double handleLength = std::clamp((vertical ? r.height() : r.width()) * 0.08, 1.6, 3.0);
    const double handleWidth = handleWidthOf(r, vertical);

    cairo_save(cr);
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    Rect groove;
    double start, length;
    if (vertical) {
        // start is the handle's centre at position 0, and length leaves out one handle length so
        // that the handle stays inside the view at both ends. A height of 30 gives a handle of 2.4
        // and a travel of 27.6.
        start = r.bottom - handleLength / 2;
        length = r.height() - handleLength;
        groove = {cx - thickness / 2, r.top + handleLength / 2, cx + thickness / 2, r.bottom - handleLength / 2};
    } else {
        start = r.left + handleLength / 2;
        length = r.width() - handleLength;
        groove = {r.left + handleLength / 2, cy - thickness / 2, r.right - handleLength / 2, cy + thickness / 2};
    }
    setSourceColor(cr, palette::kGroove);
    roundedRectPath(cr, groove, thickness / 2);
    cairo_fill(cr);

    // The amber fill runs from the travel's low end to the handle.
    const double pos = vertical ? start - t * length : start + t * length;
    const bool inverse = (style & kInverse) != 0;
    Rect fill = groove;
    if (vertical) {
        // With the inverse style a value of 0 puts the handle at the far end, so the fill is
        // anchored there and still grows with the value.
        if (inverse) fill.bottom = pos; else fill.top = pos;
    } else {
        if (inverse) fill.left = pos; else fill.right = pos;
    }
    if (fill.width() > 0 && fill.height() > 0) {
        setSourceColor(cr, getColor());
        roundedRectPath(cr, fill, thickness / 2);
        cairo_fill(cr);
    }

    // Bin marks of the discrete display.
    if (discreteSteps > 1) {
        setSourceColor(cr, withAlpha(getColor(), 0.5));
        for (int i = 1; i < discreteSteps; ++i) {
            // Marks stand on the edges between bins, not on handle positions: 4 steps give marks
            // at 1/4, 1/2 and 3/4.
            double p = start + (vertical ? -1 : 1) * length * i / discreteSteps;
            if (vertical)
                cairo_rectangle(cr, cx + thickness, p - 0.1, thickness * 0.8, 0.2);
            else
                cairo_rectangle(cr, p - 0.1, cy + thickness, 0.2, thickness * 0.8);
        }
        cairo_fill(cr);
    }

    Rect handle = vertical ? Rect{cx - handleWidth / 2, pos - handleLength / 2, cx + handleWidth / 2, pos + handleLength / 2}
                           : Rect{pos - handleLength / 2, cy - handleWidth / 2, pos + handleLength / 2, cy + handleWidth / 2};
    setSourceColor(cr, withAlpha(getColor(), 0.35));
    roundedRectPath(cr, inset(handle, -0.5), 1.0);
    cairo_fill(cr);
    setSourceColor(cr, palette::kHandle);
    roundedRectPath(cr, handle, 0.6);
    cairo_fill(cr);

    if (valueTextShown() && *getValueText()) {
        const Rect area = readoutArea();
        const double w = std::min(textWidth(cr, getValueText(), getFontName(), getFontSize()) + 2, area.width());
        const double h = std::min(getFontSize() * kReadoutLineEms, area.height());
        Rect box;
        if (vertical) {
            box = Rect{area.left, pos - h / 2, area.left + w, pos + h / 2};
        } else {
            // On the half of the travel away from the handle.
            const double left = pos > cx ? std::max(r.left, pos - handleLength - w) : std::min(r.right - w, pos + handleLength);
            box = Rect{left, cy - h / 2, left + w, cy + h / 2};
        }
        cairo_save(cr);
        cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
        cairo_clip(cr);
        setSourceColor(cr, palette::kMenuBack);
        roundedRectPath(cr, box, 0.8);
        cairo_fill(cr);
        drawText(cr, getValueText(), box, getFontName(), getFontSize(), getFontColor(), TextAlign::kCenter);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

double Slider::dragDelta(Point from, Point to) const {
    const Rect& r = getViewSize();
    const bool vertical = (style & kVertical) != 0;
    // A slider 30 units long still needs 60 units of drag for the full range, so 15 units change
    // the value by 0.25.
    const double travel = std::max(vertical ? r.height() : r.width(), kMinimumDragTravel);
    // y grows downwards, so dragging up counts as positive on a vertical slider.
    double delta = vertical ? (from.y - to.y) : (to.x - from.x);
    if (style & kInverse) delta = -delta;
    return delta / travel;
}

} // namespace ambrel::ui
