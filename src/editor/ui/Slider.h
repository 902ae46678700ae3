#pragma once

#include "editor/ui/DragControl.h"

namespace ambrel::ui {

// Position of a slider's handle on its travel (0…1) for a normalized value v
// and n steps: with n > 0 the handle sits in the middle of one of n equal
// bins, (min(floor(v n), n - 1) + 0.5) / n; with n = 0 it sits at v.
double discreteHandlePosition(double v, int steps);

// A horizontal or vertical slider. With a step count above 0 the handle is
// drawn in the middle of one of that many bins; the value is not changed.
//
// The value text of a horizontal slider sits inside the slider, on the half
// away from the handle. A vertical slider is too narrow for it: its text sits
// beside the handle, in a column to the right that belongs to the slider's
// drawing (readoutArea): it is clipped to it and repainted with the slider.
class Slider : public DragControl {
public:
    enum Style : int { kHorizontal = 0, kVertical = 1, kInverse = 2 };
    Slider(const Rect& size, IControlListener* listener, int32_t tag, int style = kHorizontal);

    void setDiscreteSteps(int steps);
    int getDiscreteSteps() const { return discreteSteps; }
    // Handle position on the travel (0…1), after the inverse flip.
    double handlePosition() const;

    void draw(cairo_t* cr) override;
    void invalid() override;
    // Where the value text may be drawn, in the parent's coordinates.
    Rect readoutArea() const;

protected:
    ~Slider() override;
    double dragDelta(Point from, Point to) const override;

private:
    int style;
    int discreteSteps = 0;
};

} // namespace ambrel::ui
