#pragma once

#include "editor/ui/Control.h"

namespace ambrel::ui {

// What the knob and the slider share: a left-button drag is one edit that
// moves the value by the pointer's travel (a tenth of it with shift held), and
// a double-click sets the default value. The edit begins with the first move
// that changes the value: a click without movement edits nothing. The drag runs on its own unrounded
// value, so that a binding that rounds the value to steps does not swallow
// small moves.
class DragControl : public Control {
public:
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseMoved(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;
    MouseResult onMouseCancel() override;
    bool takesTypedValues() const override { return true; }

protected:
    DragControl(const Rect& size, IControlListener* listener, int32_t tag);
    ~DragControl() override;

    // The change of the normalized value for a move of the pointer from
    // `from` to `to`, at full speed.
    virtual double dragDelta(Point from, Point to) const = 0;

private:
    bool dragging = false;
    bool editing = false; // the drag has begun an edit
    Point lastPosition;
    double dragValue = 0;
};

} // namespace ambrel::ui
