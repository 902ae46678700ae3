#pragma once

#include "editor/ui/Control.h"

#include <string>
#include <vector>

namespace ambrel::ui {

// One segment per entry, side by side (or stacked); the segment of the value
// is lit and a click on another segment selects it as one edit. The entries
// come from the bound parameter's value texts.
class SegmentButton : public Control {
public:
    enum Orientation : int { kHorizontal = 0, kVertical = 1 };
    SegmentButton(const Rect& size, IControlListener* listener, int32_t tag, int orientation = kHorizontal);

    void setEntries(std::vector<std::string> entries);
    const std::vector<std::string>& getEntries() const { return entries; }
    int segmentCount() const;
    // The lit segment: the value's position on min…max in segmentCount() steps.
    int selectedSegment() const;
    void selectSegment(int index); // as an edit

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;

protected:
    ~SegmentButton() override;
    double wheelStep() const override;

private:
    int orientation;
    std::vector<std::string> entries;
    Rect segmentRect(int index) const;
};

} // namespace ambrel::ui
