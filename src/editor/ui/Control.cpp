/*
 * Keeps a control's value inside its range and reports edits to its listeners. Storing and
 * reporting are separate: setValue limits, stores and invalidates, and code that changes the value
 * for the user calls valueChanged between beginEdit and endEdit. Wheel notches in quick succession
 * share one such bracket, which a frame timer, a reset or the control's removal closes.
 */
#include "editor/ui/Control.h"

#include "editor/ui/Frame.h"

#include <algorithm>
#include <cmath>

namespace ambrel::ui {

Control::Control(const Rect& r, IControlListener* l, int32_t t) : View(r), listener(l), tag(t) {}

Control::~Control() = default;

void Control::setTag(int32_t newTag) {
    if (listener) listener->controlTagWillChange(this);
    tag = newTag;
    if (listener) listener->controlTagDidChange(this);
}

void Control::registerControlListener(IControlListener* l) {
    if (l && std::find(extraListeners.begin(), extraListeners.end(), l) == extraListeners.end())
        extraListeners.push_back(l);
}

void Control::unregisterControlListener(IControlListener* l) {
    extraListeners.erase(std::remove(extraListeners.begin(), extraListeners.end(), l), extraListeners.end());
}

void Control::setValue(float v) {
    // std::clamp needs its lower limit first, so a reversed range is sorted here: min 1 and max 0
    // still limit to 0…1.
    float limited = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    if (limited == value) return;
    value = limited;
    invalid();
}

float Control::getValueNormalized() const {
    // Guards the division below. A reversed range works there: min 1, max 0 and value 0.25 give
    // -0.75 / -1 = 0.75.
    if (maxValue == minValue) return 0;
    return std::clamp((value - minValue) / (maxValue - minValue), 0.f, 1.f);
}

void Control::setValueNormalized(float v) { setValue(minValue + std::clamp(v, 0.f, 1.f) * (maxValue - minValue)); }

void Control::beginEdit() {
    if (editCount++ > 0) return;
    if (listener) listener->controlBeginEdit(this);
    auto others = extraListeners; // a listener may unregister itself meanwhile
    for (IControlListener* l : others) l->controlBeginEdit(this);
    invalid(); // the value text appears while editing
}

void Control::endEdit() {
    if (editCount <= 0) return;
    if (--editCount > 0) return;
    if (listener) listener->controlEndEdit(this);
    auto others = extraListeners;
    for (IControlListener* l : others) l->controlEndEdit(this);
    invalid();
}

void Control::valueChanged() {
    if (listener) listener->valueChanged(this);
    auto others = extraListeners;
    for (IControlListener* l : others) l->valueChanged(this);
}

void Control::setValueText(const char* text) {
    std::string t = text ? text : "";
    if (t == valueText) return;
    valueText = std::move(t);
    invalid();
}

void Control::setTitle(const std::string& t) {
    title = t;
    invalid();
}

void Control::setHovered(bool h) {
    if (h == hovered) return;
    hovered = h;
    invalid();
}

double Control::wheelStep() const {
    double range = std::fabs(static_cast<double>(maxValue) - static_cast<double>(minValue));
    // A range of 0…4 counts steps and gives 0.25, one whole step per notch; 0…1 gives 0.01.
    return range > 1.5 ? 1.0 / range : 0.01;
}

MouseResult Control::onMouseWheel(Point, float distance, MouseButtons buttons) {
    double step = wheelStep() * (buttons.isShift() ? 0.1 : 1.0);
    float before = getValue();
    setValueNormalized(static_cast<float>(static_cast<double>(getValueNormalized()) + static_cast<double>(distance) * step));
    if (getValue() == before) return MouseResult::kHandled; // at the end of the range: no edit
    if (!wheelEditing) {
        wheelEditing = true;
        beginEdit();
    }
    valueChanged();
    Frame* frame = getFrame();
    if (frame && frame->isOpen() && isAttached()) {
        // Each notch restarts the pause, so the edit ends after the last one.
        frame->cancelTimer(wheelTimer);
        wheelTimer = frame->startTimer(kWheelPauseSeconds, [this] {
            wheelTimer = 0;
            endWheelGesture();
        });
    } else {
        endWheelGesture(); // nothing to end it later
    }
    return MouseResult::kHandled;
}

void Control::endWheelGesture() {
    if (!wheelEditing) return;
    if (Frame* frame = getFrame()) frame->cancelTimer(wheelTimer);
    wheelTimer = 0;
    // Cleared before endEdit calls the listeners, so a nested call returns at the top instead of
    // ending the edit twice.
    wheelEditing = false;
    endEdit();
}

void Control::removed() {
    // Gives the listeners the end of an edit whose pause is still running.
    endWheelGesture();
    View::removed();
}

void Control::resetToDefault() {
    // Inside an open wheel edit the beginEdit below would only raise the count, and the reset
    // would not be an edit of its own.
    endWheelGesture();
    beginEdit();
    setValue(defaultValue);
    valueChanged();
    endEdit();
}

} // namespace ambrel::ui
