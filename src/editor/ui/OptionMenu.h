#pragma once

#include "editor/ui/Control.h"

#include <string>
#include <vector>

namespace ambrel::ui {

// A dark field that shows the current entry and a chevron; a click opens a
// popup list of the entries (through the frame) and choosing one sets it as
// one edit. The entries come from the bound parameter's value texts.
class OptionMenu : public Control {
public:
    OptionMenu(const Rect& size, IControlListener* listener, int32_t tag);

    void setEntries(std::vector<std::string> entries);
    const std::vector<std::string>& getEntries() const { return entries; }
    int selectedEntry() const;
    void selectEntry(int index); // as an edit

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;

protected:
    ~OptionMenu() override;
    double wheelStep() const override;

private:
    std::vector<std::string> entries;
};

} // namespace ambrel::ui
