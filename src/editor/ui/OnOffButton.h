#pragma once

#include "editor/ui/Control.h"

namespace ambrel::ui {

// A two-state button (value min or max).
class OnOffButton : public Control {
public:
    // kPostListenerUpdate toggles on mouse-up; kPreListenerUpdate toggles and
    // notifies its listener on mouse-down.
    enum Style : int { kPostListenerUpdate = 0, kPreListenerUpdate = 1 };
    OnOffButton(const Rect& size, IControlListener* listener, int32_t tag, int style = kPostListenerUpdate);

    void setStyle(int s) { style = s; }
    int getStyle() const { return style; }

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;

protected:
    ~OnOffButton() override;

private:
    int style;
};

} // namespace ambrel::ui
