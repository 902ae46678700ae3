/*
 * Draws a row or column of segments and turns a click into a normalized value. The number of
 * segments comes from the entries or, without them, from the value range, and every conversion
 * between index and value goes through segmentCount(). Drawing and hit testing both use
 * segmentRect(), so the segment that is seen is the one that is hit.
 */
#include "editor/ui/SegmentButton.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Painter.h"

#include <algorithm>
#include <cmath>

namespace ambrel::ui {

SegmentButton::SegmentButton(const Rect& r, IControlListener* l, int32_t t, int o)
    : Control(r, l, t), orientation(o) {}

SegmentButton::~SegmentButton() = default;

// The value stays as it is, but a new entry count can change which segment it lights.
void SegmentButton::setEntries(std::vector<std::string> e) {
    entries = std::move(e);
    invalid();
}

int SegmentButton::segmentCount() const {
    if (!entries.empty()) return static_cast<int>(entries.size());
    // Without entries: one segment per integer of a stepped range, else two.
    double range = static_cast<double>(getMax()) - static_cast<double>(getMin());
    // A range of 0 to 3 gives 4 segments and 0 to 1 gives 2. The result is at least 1 in every
    // branch, which the divisions and clamps below depend on.
    return range >= 1.5 ? static_cast<int>(std::lround(range)) + 1 : 2;
}

int SegmentButton::selectedSegment() const {
    int n = segmentCount();
    // With 4 segments a value of 0.4 gives 0.4 * 3 = 1.2 and lights segment 1.
    return std::clamp(static_cast<int>(std::lround(static_cast<double>(getValueNormalized()) * (n - 1))), 0, n - 1);
}

void SegmentButton::selectSegment(int index) {
    int n = segmentCount();
    index = std::clamp(index, 0, n - 1);
    beginEdit();
    // The inverse of selectedSegment(): index 2 of 4 becomes 2 / 3. A single segment has no steps
    // to divide by and maps to 0.
    setValueNormalized(n > 1 ? static_cast<float>(index) / static_cast<float>(n - 1) : 0.f);
    valueChanged();
    endEdit();
}

// One wheel step moves by one segment, 1/3 with four of them; max() avoids a division by zero for
// a single entry.
double SegmentButton::wheelStep() const { return 1.0 / std::max(1, segmentCount() - 1); }

Rect SegmentButton::segmentRect(int index) const {
    const Rect& r = getViewSize();
    int n = segmentCount();
    if (orientation == kVertical) {
        double h = r.height() / n;
        // Both edges are computed from the index, so neighbours share exactly the same edge and
        // rounding leaves no gap.
        return {r.left, r.top + index * h, r.right, r.top + (index + 1) * h};
    }
    double w = r.width() / n;
    return {r.left + index * w, r.top, r.left + (index + 1) * w, r.bottom};
}

void SegmentButton::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    const int n = segmentCount();
    const int selected = selectedSegment();
    cairo_save(cr);
    setSourceColor(cr, getBackColor());
    roundedRectPath(cr, inset(r, 0.3), 1.0);
    // The path is preserved so that the frame is stroked along the same outline.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.3);
    setSourceColor(cr, getFrameColor());
    cairo_stroke(cr);
    for (int i = 0; i < n; ++i) {
        Rect s = inset(segmentRect(i), 0.6);
        if (i == selected) {
            setSourceColor(cr, getColor());
            roundedRectPath(cr, s, 0.7);
            cairo_fill(cr);
        } else if (i > 0) {
            // Separator towards the previous segment.
            setSourceColor(cr, getFrameColor());
            // The segment was inset by 0.6, so going back 0.7 centres the 0.2-wide line on the
            // shared edge.
            if (orientation == kVertical)
                cairo_rectangle(cr, s.left + 0.5, s.top - 0.7, s.width() - 1, 0.2);
            else
                cairo_rectangle(cr, s.left - 0.7, s.top + 0.5, 0.2, s.height() - 1);
            cairo_fill(cr);
        }
        if (i < static_cast<int>(entries.size()))
            drawText(cr, entries[static_cast<size_t>(i)], s, getFontName(), getFontSize(),
                     i == selected ? palette::kPanel : getFontColor(), TextAlign::kCenter);
    }
    cairo_restore(cr);
}

MouseResult SegmentButton::onMouseDown(Point where, MouseButtons buttons) {
    if (!buttons.isLeft()) return MouseResult::kNotHandled;
    for (int i = 0; i < segmentCount(); ++i) {
        if (segmentRect(i).contains(where)) {
            // Clicking the lit segment starts no edit. The break limits a click on a shared edge
            // to one selection.
            if (i != selectedSegment()) selectSegment(i);
            break;
        }
    }
    return MouseResult::kHandled;
}

MouseResult SegmentButton::onMouseUp(Point, MouseButtons) { return MouseResult::kHandled; }

} // namespace ambrel::ui
