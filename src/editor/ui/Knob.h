#pragma once

#include "editor/ui/Control.h"

namespace ambrel::ui {

// A rotary control over 270°: a dark body, an amber arc up to the value and a
// pointer line. Vertical drags turn it (shift for fine steps); a double-click
// sets the default value. The caption, or the value text while it is shown,
// sits under the body when the view is taller than wide.
class Knob : public Control {
public:
    Knob(const Rect& size, IControlListener* listener, int32_t tag);

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseMoved(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;
    MouseResult onMouseCancel() override;

    // Angle (radians, Cairo's: clockwise from +x) of a normalized value.
    static double angleOf(double normalized);

protected:
    ~Knob() override;

private:
    bool dragging = false;
    Point lastPosition;
    double dragValue = 0;
};

} // namespace ambrel::ui
