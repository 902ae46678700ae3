#pragma once

#include "editor/ui/Control.h"

namespace VSTGUI {

class CADSRView;

// One of the envelope editor's four hidden controls (attack, decay, sustain,
// release). Its tag is the parameter's tag, so the editor's parameter binding
// moves it on host changes and turns its edits into parameter edits; the view
// that holds it draws and drags by its value.
class CADSRControl : public ambrel::ui::Control {
public:
    CADSRControl(const ambrel::ui::Rect& viewSize, ambrel::ui::IControlListener* mainListener, int32_t controlTag);

    // The view that holds the control (not owned; null once the view is gone).
    void setOwner(CADSRView* view) { owner = view; }
    CADSRView* getOwner() const { return owner; }

    // A host change: stored as any control stores it, then the owner redraws.
    void setValueNormalized(float newValue) override;
    // A drag's value: kept as edit value and stored as the control's value;
    // the owner redraws and the listeners hear of the change (the editor
    // performs the parameter edit).
    void setEditValue(float newValue);
    float getEditValue() const { return editValue; }
    // What the owner draws: the edit value while the control is being edited,
    // so that host updates of the same parameter do not move the handle under
    // the mouse; the normalized value otherwise.
    float getDisplayValue() const;

    // Hidden: nothing to draw.
    void draw(cairo_t* cr) override;

protected:
    ~CADSRControl() override;

private:
    void invalidateOwner();

    CADSRView* owner = nullptr;
    float editValue = 0;
};

} // namespace VSTGUI
