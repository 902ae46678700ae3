/*
 * Keeps one envelope value and has the owning view redraw after each change, whether a host change
 * or a drag brought it.
 */
#include "editor/CADSRControl.h"

#include "editor/CADSRView.h"

namespace VSTGUI {

CADSRControl::CADSRControl(const ambrel::ui::Rect& viewSize, ambrel::ui::IControlListener* mainListener,
                           int32_t controlTag)
    : Control(viewSize, mainListener, controlTag) {}

CADSRControl::~CADSRControl() = default;

void CADSRControl::setValueNormalized(float newValue) {
    Control::setValueNormalized(newValue);
    invalidateOwner();
}

void CADSRControl::setEditValue(float newValue) {
    editValue = newValue;
    // The base setter is called because the override would invalidate the owner a second time;
    // listeners hear last, once the value is stored.
    Control::setValueNormalized(newValue);
    invalidateOwner();
    valueChanged();
}

float CADSRControl::getDisplayValue() const { return getEditing() > 0 ? editValue : getValueNormalized(); }

void CADSRControl::draw(cairo_t*) {}

void CADSRControl::invalidateOwner() {
    if (owner) owner->invalid();
}

} // namespace VSTGUI
