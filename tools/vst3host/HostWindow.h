#pragma once

#include "RgbImage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace ambrel::host {

// A rectangle on the screen, in pixels from the top-left corner of the root window.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A top-level X11 window of the host, on a connection of its own, into which a
// plug-in embeds its editor. Besides the window it offers what a test of the
// editor needs from the outside: pictures of what is on the screen, synthesized
// pointer and key input (XTest, as if a user did it) and a look at the other
// top-level windows (popup menus the plug-in opens).
//
// Input goes to whatever window is under the pointer, as for a real user; every
// input call flushes it to the server and waits until the server has handled it.
class HostWindow {
public:
    // Opens the default display ($DISPLAY), creates and maps a window of this
    // size at (x, y) and waits until it is mapped. On failure answers nullptr and
    // sets error to one line saying why (no display, no XTest extension, ...).
    static std::unique_ptr<HostWindow> open(int x, int y, int width, int height, const std::string& title,
                                            std::string& error);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The X window id, the value a plug-in's view gets in attached().
    unsigned long id() const { return window_; }
    // The host's connection.
    _XDisplay* display() const { return display_; }
    // The descriptor of the host's connection, to watch in the run loop.
    int connectionFd() const;
    // Reads whatever the server sent the host's connection and hands each
    // event to the event handler, if there is one; the rest is dropped.
    void processEvents();
    void setEventHandler(std::function<void(const _XEvent&)> handler) { eventHandler_ = std::move(handler); }

    void resize(int width, int height);
    void raise();
    // Where the window is now (root coordinates, from the server).
    ScreenRect geometry() const;
    // The number of child windows (a plug-in's editor creates at least one).
    int childCount() const;

    // What the screen shows where the window is, child windows and anything
    // above them included, clipped to the screen; top-left pixel = window origin.
    RgbImage capture() const;
    // What the screen shows in this rectangle (a popup menu, say), clipped to the screen.
    RgbImage captureScreen(const ScreenRect& rect) const;

    // Pointer and keys. Positions are relative to this window's top-left corner;
    // buttons are X buttons (1 left, 2 middle, 3 right).
    void movePointer(int x, int y);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    // Press and release of the key that types this keysym (XK_Escape, ...).
    void typeKey(unsigned long keysym);
    // The key of a keysym held down or let go (XK_Control_L, ...).
    void pressKey(unsigned long keysym);
    void releaseKey(unsigned long keysym);
    // Types printable ASCII text, with Shift held for the characters that need it.
    void typeText(const std::string& text);

    // Mapped override-redirect top-level windows other than this one (menus and
    // other popups), in stacking order, bottom first.
    std::vector<ScreenRect> popupWindows() const;

private:
    HostWindow() = default;
    void sync();
    void fakeKey(unsigned long keysym, bool down);

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    std::function<void(const _XEvent&)> eventHandler_;
};

} // namespace ambrel::host
