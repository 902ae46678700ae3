#pragma once

#include "editor/ui/Geometry.h"
#include "editor/ui/MenuItem.h"

#include <functional>
#include <vector>

typedef struct _XDisplay Display;

namespace ambrel::ui {

// A popup list in an override-redirect window of its own, drawn with Cairo.
// A submenu shows as a heading row followed by its items. The menu grabs the
// pointer and the keyboard: a click outside or Escape dismisses it, a click on
// an item chooses it. The owner feeds it the events of its connection.
class PopupMenu {
public:
    // Position in root-window pixels; scale is the frame's zoom (rows are laid
    // out in description units).
    PopupMenu(Display* display, std::vector<MenuItem> items, int rootX, int rootY, double scale);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    bool isValid() const { return window != 0; }
    unsigned long getWindow() const { return window; }

    // Handles one X event of the connection; false once the menu is done
    // (chosen or dismissed), when the owner destroys it.
    bool handleEvent(void* xevent);
    // The choice: item index and submenu index (-1 for a top-level item); -1, -1 when dismissed.
    int chosenItem() const { return chosenTop; }
    int chosenSubitem() const { return chosenSub; }

    // Row layout, public for tests: one row per top-level item and per submenu item.
    struct Row {
        int item;
        int subitem;   // -1 for the item itself
        bool heading;  // an item with a submenu: not selectable
    };
    static std::vector<Row> layoutRows(const std::vector<MenuItem>& items);
    // Rows per column for a menu of this many rows on a screen this many
    // pixels high: all of them while they fit, else as many as fit (at least
    // one); further columns stand to the right of the first.
    static int rowsPerColumn(size_t rowCount, int screenHeight, double scale);

private:
    Display* display;
    std::vector<MenuItem> items;
    std::vector<Row> rows;
    unsigned long window = 0;
    double scale;
    int width = 0;
    int height = 0;
    int perColumn = 1;
    int highlighted = -1;
    bool armed = false; // a press or a move inside happened since opening
    int chosenTop = -1;
    int chosenSub = -1;

    int rowAt(int x, int y) const;
    double rowHeight() const;
    Rect rowBox(size_t index) const; // in units
    void paint();
};

} // namespace ambrel::ui
