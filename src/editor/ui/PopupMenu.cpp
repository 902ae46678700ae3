/*
 * Runs a popup menu in an X window of its own. Items and submenus are flattened once into a list
 * of rows, which is laid out in columns; painting and hit testing both work from that list and the
 * same unit measures, so they must change together. The constructor maps the window and grabs
 * pointer and keyboard, and the destructor releases them. Events are then fed in one at a time: a
 * true answer keeps the menu going, false ends it, with the chosen item and subitem stored if a
 * release landed on an entry.
 */
#include "editor/ui/PopupMenu.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Painter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ambrel::ui {

namespace {
// Measures are in units, which the scale turns into pixels: at scale 2 a row is 13 pixels high.
constexpr double kRowUnits = 6.5;
constexpr double kFontUnits = 3.4;
constexpr double kWidthUnits = 40.0;
constexpr double kPadUnits = 1.0;
// Text indent of a row, and of a row that leaves room for a check mark in front.
constexpr double kIndentUnits = 2.0;
constexpr double kCheckedIndentUnits = 6.0;
// The check mark spans this much in front of the text.
constexpr double kCheckWidthUnits = 3.0;
} // namespace

// A submenu is shown in place, as a heading followed by its items, with subitem -1 marking a
// top-level row. Items A and B, where B holds C and D, give (0, -1), (1, -1, heading), (1, 0) and
// (1, 1).
std::vector<PopupMenu::Row> PopupMenu::layoutRows(const std::vector<MenuItem>& items) {
    std::vector<Row> rows;
    for (size_t i = 0; i < items.size(); ++i) {
        const int item = static_cast<int>(i);
        if (items[i].submenu.empty()) {
            rows.push_back({item, -1, false});
            continue;
        }
        rows.push_back({item, -1, true});
        for (size_t j = 0; j < items[i].submenu.size(); ++j) rows.push_back({item, static_cast<int>(j), false});
    }
    return rows;
}

// A screen 1080 pixels high at scale 2 has 540 units; less 2 for padding and divided by 6.5, that
// fits 82 rows. The result is at least 1, since callers divide by it.
int PopupMenu::rowsPerColumn(size_t rowCount, int screenHeight, double scale) {
    const double fitting = (screenHeight / (scale > 0 ? scale : 1) - 2 * kPadUnits) / kRowUnits;
    const int fit = std::max(1, static_cast<int>(std::floor(fitting)));
    return std::min(std::max(1, static_cast<int>(rowCount)), fit);
}

// The rows are laid out from the member items, as its was moved from; items must therefore be
// declared before rows in the class.
PopupMenu::PopupMenu(Display* d, std::vector<MenuItem> its, int rootX, int rootY, double s)
    : display(d), items(std::move(its)), rows(layoutRows(items)), scale(s > 0 ? s : 1) {
    // Without a display or rows no window is created and nothing is grabbed.
    if (!display || rows.empty()) return;
    const int screen = XDefaultScreen(display);
    const int screenWidth = XDisplayWidth(display, screen);
    const int screenHeight = XDisplayHeight(display, screen);
    // A menu taller than the screen continues in further columns.
    perColumn = rowsPerColumn(rows.size(), screenHeight, scale);
    // Division rounded up: 100 rows at 82 a column give 181 / 82 = 2 columns.
    const size_t columns = (rows.size() + static_cast<size_t>(perColumn) - 1) / static_cast<size_t>(perColumn);
    width = static_cast<int>(std::lround(static_cast<double>(columns) * kWidthUnits * scale));
    height = static_cast<int>(std::lround((perColumn * kRowUnits + 2 * kPadUnits) * scale));
    // Keep the menu on the screen.
    int x = std::max(0, std::min(rootX, screenWidth - width));
    // A menu 300 pixels high asked for at y 1000 on a 1080 pixel screen moves up to 780. The outer
    // max wins if the menu is larger than the screen, so its top edge stays visible.
    int y = std::max(0, std::min(rootY, screenHeight - height));

    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing, decorating or focusing the menu.
    attributes.override_redirect = True;
    attributes.background_pixel = XBlackPixel(display, screen);
    attributes.border_pixel = XBlackPixel(display, screen);
    attributes.colormap = XDefaultColormap(display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            LeaveWindowMask;
    window = XCreateWindow(display, XRootWindow(display, screen), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, XDefaultDepth(display, screen), InputOutput,
                           XDefaultVisual(display, screen),
                           CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    // Must come before the grabs, as X refuses a grab on a window that is not viewable.
    XMapRaised(display, window);
    // With the pointer grabbed, clicks anywhere come here (a click outside
    // dismisses the menu); the keyboard grab brings Escape.
    XGrabPointer(display, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, 0, 0, CurrentTime);
    XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(display);
}

PopupMenu::~PopupMenu() {
    // No window means no grab was made, so there is nothing to release.
    if (!window) return;
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    XDestroyWindow(display, window);
    // Sends the releases at once; left in Xlib's buffer, they could keep the pointer grabbed until
    // some later call.
    XFlush(display);
}

double PopupMenu::rowHeight() const { return kRowUnits * scale; }

// Rows fill a column from top to bottom before the next one starts. With 82 a column, index 100 is
// row 18 of column 1: its box runs from 40.6 to 79.4 across and from 118 to 124.5 down, in units.
Rect PopupMenu::rowBox(size_t index) const {
    const double column = static_cast<double>(index / static_cast<size_t>(perColumn));
    const double row = static_cast<double>(index % static_cast<size_t>(perColumn));
    const double left = column * kWidthUnits;
    return {left + 0.6, kPadUnits + row * kRowUnits, left + kWidthUnits - 0.6, kPadUnits + (row + 1) * kRowUnits};
}

// Takes window pixels and answers the row's index, or -1 for the padding, the empty end of the
// last column and headings. At scale 2 with 82 rows a column, (100, 20) is row floor(18 / 13) = 1
// of column floor(100 / 80) = 1, so index 83.
int PopupMenu::rowAt(int x, int y) const {
    // The grab also delivers positions outside the window, so x needs checking on both sides.
    if (x < 0 || x >= width) return -1;
    double top = kPadUnits * scale;
    int inColumn = static_cast<int>(std::floor((y - top) / rowHeight()));
    if (y < top || inColumn < 0 || inColumn >= perColumn) return -1;
    const int column = static_cast<int>(std::floor(x / (kWidthUnits * scale)));
    const int index = column * perColumn + inColumn;
    if (index >= static_cast<int>(rows.size())) return -1;
    return rows[static_cast<size_t>(index)].heading ? -1 : index;
}

void PopupMenu::paint() {
    // Drawn into an image and then copied onto the window, so that no glyph
    // cache is tied to the X connection.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(image);
    // From here on coordinates are in units, the same as those of rowBox.
    cairo_scale(cr, scale, scale);
    const double w = width / scale, h = height / scale;
    setSourceColor(cr, palette::kPanel);
    cairo_paint(cr);
    setSourceColor(cr, palette::kModuleEdge);
    cairo_set_line_width(cr, 0.35);
    // Inset by half the line width, so that the whole border falls inside the window.
    cairo_rectangle(cr, 0.175, 0.175, w - 0.35, h - 0.35);
    cairo_stroke(cr);
    // Top-level items leave room for the check mark when one of them has it;
    // a submenu's items always do.
    const bool topChecks = std::any_of(items.begin(), items.end(), [](const MenuItem& m) { return m.checked; });
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const MenuItem& item = row.subitem < 0 ? items[static_cast<size_t>(row.item)]
                                               : items[static_cast<size_t>(row.item)].submenu[static_cast<size_t>(row.subitem)];
        const Rect box = rowBox(i);
        if (static_cast<int>(i) == highlighted) {
            setSourceColor(cr, palette::kMenuHighlight);
            roundedRectPath(cr, box, 0.8);
            cairo_fill(cr);
        }
        // Submenu items are indented further whether or not one is checked, which also sets them
        // off from their heading.
        const double indent = row.subitem >= 0 || topChecks ? kCheckedIndentUnits : kIndentUnits;
        if (item.checked) {
            // A check mark in front of the current item, ending 0.6 units before the text.
            setSourceColor(cr, palette::kAccent);
            cairo_set_line_width(cr, 0.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            const double cy = (box.top + box.bottom) / 2;
            const double left = indent - 0.6 - kCheckWidthUnits;
            cairo_move_to(cr, left, cy);
            cairo_line_to(cr, left + 1.1, cy + 1.1);
            cairo_line_to(cr, left + kCheckWidthUnits, cy - 1.3);
            cairo_stroke(cr);
        }
        Rect textBox{box.left + indent, box.top, box.right - 1, box.bottom};
        drawText(cr, item.title, textBox, "", kFontUnits, row.heading ? palette::kTextDim : palette::kText,
                 TextAlign::kLeft);
    }
    cairo_destroy(cr);
    // Finishes pending drawing before the image is read as a source.
    cairo_surface_flush(image);
    const int screen = XDefaultScreen(display);
    cairo_surface_t* surface = cairo_xlib_surface_create(display, window, XDefaultVisual(display, screen), width, height);
    cr = cairo_create(surface);
    // Replaces the window's pixels instead of blending with what was there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
    XFlush(display);
}

bool PopupMenu::handleEvent(void* xevent) {
    // Without a window the menu is over at the first event.
    if (!window) return false;
    XEvent& e = *static_cast<XEvent*>(xevent);
    switch (e.type) {
    case Expose:
        // Exposures come in a series; count 0 marks the last, so the menu is painted once for all
        // of them.
        if (e.xexpose.window == window && e.xexpose.count == 0) paint();
        return true;
    case MotionNotify: {
        if (e.xmotion.window != window) return true;
        int row = rowAt(e.xmotion.x, e.xmotion.y);
        // A release counts only after a movement or a press on a row, so that letting go of the
        // click that opened the menu does not choose an entry.
        armed = true;
        // Repaints only when the pointer reaches another row, not on every movement. Leaving the
        // rows gives -1 and clears the highlight.
        if (row != highlighted) {
            highlighted = row;
            paint();
        }
        return true;
    }
    case ButtonPress:
        if (e.xbutton.window != window || rowAt(e.xbutton.x, e.xbutton.y) < 0) {
            // Outside (or on a heading, or the wheel): dismissed, unless the
            // click lands on the menu's own frame.
            if (e.xbutton.window == window && e.xbutton.x >= 0 && e.xbutton.y >= 0 && e.xbutton.x < width &&
                e.xbutton.y < height && e.xbutton.button <= 3)
                return true;
            // Reached by a press outside the window, or by a button above 3 where there is no row
            // to choose.
            return false;
        }
        armed = true;
        return true;
    case ButtonRelease: {
        if (!armed || e.xbutton.window != window) return true;
        int row = rowAt(e.xbutton.x, e.xbutton.y);
        // Letting go on a heading or the padding keeps the menu open.
        if (row < 0) return true;
        // Stored as positions in the original items; the subitem stays -1 for a top-level choice.
        chosenTop = rows[static_cast<size_t>(row)].item;
        chosenSub = rows[static_cast<size_t>(row)].subitem;
        return false;
    }
    case KeyPress: {
        // Index 0 is the key without modifiers, so Escape works with Shift held too. Other keys
        // are swallowed.
        KeySym key = XLookupKeysym(&e.xkey, 0);
        if (key == XK_Escape) return false;
        return true;
    }
    default:
        return true;
    }
}

} // namespace ambrel::ui
