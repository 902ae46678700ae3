#pragma once

#include "editor/ui/DragControl.h"

namespace ambrel::ui {

// A rotary control over 270°: a dark body, an amber arc up to the value and a
// pointer line. Vertical drags turn it (shift for fine steps); a double-click
// sets the default value. The caption, or the value text while it is shown,
// sits under the body when the view is taller than wide.
class Knob : public DragControl {
public:
    Knob(const Rect& size, IControlListener* listener, int32_t tag);

    void draw(cairo_t* cr) override;
    // The caption line is wider than the knob by kCaptionOverhang on either
    // side; it repaints with the knob.
    void invalid() override;
    static constexpr double kCaptionOverhang = 4.0;

    // Angle (radians, Cairo's: clockwise from +x) of a normalized value.
    static double angleOf(double normalized);

protected:
    ~Knob() override;
    double dragDelta(Point from, Point to) const override;
};

} // namespace ambrel::ui
