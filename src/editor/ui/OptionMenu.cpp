/*
 * Shows the entry that matches the control's value and offers the others in a popup menu. The
 * normalized value is the only record of the selection: the index is derived from it for drawing
 * and for the check mark, and a choice is written back as a value inside one edit. The menu opens
 * on mouse-up and reports through a callback, which may run after the control has left its frame.
 */
#include "editor/ui/OptionMenu.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Frame.h"
#include "editor/ui/Painter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ambrel::ui {

OptionMenu::OptionMenu(const Rect& r, IControlListener* l, int32_t t) : Control(r, l, t) {}

OptionMenu::~OptionMenu() = default;

void OptionMenu::setEntries(std::vector<std::string> e) {
    entries = std::move(e);
    invalid();
}

// The entries are spread evenly over 0 to 1: with five, 0.5 gives round(0.5 * 4) = 2. An empty
// list gives -1.
int OptionMenu::selectedEntry() const {
    int n = static_cast<int>(entries.size());
    if (n == 0) return -1;
    return std::clamp(static_cast<int>(std::lround(static_cast<double>(getValueNormalized()) * (n - 1))), 0, n - 1);
}

// Inverse of selectedEntry: index 3 of five entries becomes 0.75. A lone entry gets 0, which
// avoids a division by zero.
void OptionMenu::selectEntry(int index) {
    int n = static_cast<int>(entries.size());
    if (n == 0) return;
    index = std::clamp(index, 0, n - 1);
    beginEdit();
    setValueNormalized(n > 1 ? static_cast<float>(index) / static_cast<float>(n - 1) : 0.f);
    valueChanged();
    endEdit();
}

// One step moves by one entry, 0.25 with five of them.
double OptionMenu::wheelStep() const {
    return entries.size() > 1 ? 1.0 / static_cast<double>(entries.size() - 1) : Control::wheelStep();
}

void OptionMenu::draw(cairo_t* cr) {
    const Rect& r = getViewSize();
    cairo_save(cr);
    Rect field = inset(r, 0.3);
    setSourceColor(cr, getBackColor());
    roundedRectPath(cr, field, 1.0);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.3);
    setSourceColor(cr, isHovered() ? getColor() : getFrameColor());
    cairo_stroke(cr);

    const double textRight = drawMenuChevron(cr, field, getColor());

    int selected = selectedEntry();
    std::string text = selected >= 0 ? entries[static_cast<size_t>(selected)] : std::string(getValueText());
    Rect textBox{field.left + 1.2, field.top, textRight, field.bottom};
    drawText(cr, text, textBox, getFontName(), getFontSize(), getFontColor(), TextAlign::kLeft);
    cairo_restore(cr);
}

MouseResult OptionMenu::onMouseDown(Point, MouseButtons buttons) {
    if (!buttons.isLeft()) return MouseResult::kNotHandled;
    return MouseResult::kHandled;
}

MouseResult OptionMenu::onMouseUp(Point where, MouseButtons) {
    Frame* frame = getFrame();
    // A release outside the control opens nothing, so a press can be abandoned by moving away.
    if (!frame || !frame->isOpen() || entries.empty() || !getViewSize().contains(where)) return MouseResult::kHandled;
    std::vector<MenuItem> items;
    int selected = selectedEntry();
    for (size_t i = 0; i < entries.size(); ++i) {
        MenuItem item;
        item.title = entries[i];
        item.checked = static_cast<int>(i) == selected;
        items.push_back(std::move(item));
    }
    Rect fr = frameRect();
    // The menu's callback holds a reference, so that the control outlives a
    // menu still open when the tree goes away.
    remember();
    // The deleter gives back the reference taken by remember() once the last copy of the callback
    // is gone.
    std::shared_ptr<OptionMenu> keep(this, [](OptionMenu* m) { m->forget(); });
    frame->showPopupMenu(std::move(items), {fr.left, fr.bottom}, [keep](int index, int) {
        // A negative index is no choice, and a detached control is left unchanged.
        if (index >= 0 && keep->isAttached()) keep->selectEntry(index);
    });
    return MouseResult::kHandled;
}

} // namespace ambrel::ui
