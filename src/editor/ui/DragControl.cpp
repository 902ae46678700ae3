/*
 * Collects a left-button drag into a single edit. The press only records the position and the
 * starting value; moves add to that value and begin the edit once the control's value really
 * changes; release and cancel share one path that ends it.
 */
#include "editor/ui/DragControl.h"

#include <algorithm>

namespace ambrel::ui {

DragControl::DragControl(const Rect& r, IControlListener* l, int32_t t) : Control(r, l, t) {}

DragControl::~DragControl() = default;

MouseResult DragControl::onMouseDown(Point where, MouseButtons buttons) {
    if (!buttons.isLeft()) return MouseResult::kNotHandled;
    if (buttons.isDoubleClick()) {
        resetToDefault();
        return MouseResult::kHandled;
    }
    // The drag must not nest in a wheel edit.
    endWheelGesture();
    dragging = true;
    editing = false;
    lastPosition = where;
    dragValue = static_cast<double>(getValueNormalized());
    return MouseResult::kHandled;
}

MouseResult DragControl::onMouseMoved(Point where, MouseButtons buttons) {
    if (!dragging) return MouseResult::kNotHandled;
    const double delta = dragDelta(lastPosition, where) * (buttons.isShift() ? 0.1 : 1.0);
    lastPosition = where;
    // Limited on every move, so travel past an end is not stored up: turning back moves the value
    // at once.
    dragValue = std::clamp(dragValue + delta, 0.0, 1.0);
    const float before = getValue();
    setValueNormalized(static_cast<float>(dragValue));
    if (getValue() == before) return MouseResult::kHandled;
    if (!editing) {
        editing = true;
        beginEdit();
    }
    valueChanged();
    return MouseResult::kHandled;
}

MouseResult DragControl::onMouseUp(Point, MouseButtons) {
    if (!dragging) return MouseResult::kNotHandled;
    dragging = false;
    if (editing) endEdit();
    editing = false;
    return MouseResult::kHandled;
}

MouseResult DragControl::onMouseCancel() { return onMouseUp({}, {}); }

} // namespace ambrel::ui
