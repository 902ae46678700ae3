#pragma once

#include "editor/ui/MenuItem.h"
#include "editor/ui/View.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

typedef struct _XDisplay Display;

namespace Steinberg::Linux {
class IRunLoop;
}

namespace ambrel::ui {

class OpenGLView;

// The root of a view tree. Without a window it is a plain container (the tree
// can be built and tested without an X server). open() shows it in a child
// window of a host window on a connection of its own: the connection's events
// are read from the host's run loop, and a 16 ms timer repaints what was
// invalidated, at most once per tick, through an offscreen pixmap.
//
// The window is an XEmbed client from its creation on: it carries
// _XEMBED_INFO (version 0, "mapped") before it is first mapped, so hosts that
// embed by that protocol take it, and it follows their messages. The
// embedder's "mapped" flag in _XEMBED_INFO maps and unmaps it. While the
// embedder gives it the focus (XEMBED_FOCUS_IN until XEMBED_FOCUS_OUT) it
// reads the keyboard, holds the X input focus while the embedder's window is
// also active (XEMBED_WINDOW_ACTIVATE until ..._DEACTIVATE), and hands the
// keys to its focus view. Hosts that send none of this see the window mapped
// at open and reading no keys until a view takes the focus (a click on a text
// field): then the frame takes the X input focus itself and reads the keys,
// and gives the focus back when there is no focus view any more (or when an
// embedder turns up, whose messages then rule).
class Frame : public ViewContainer {
public:
    explicit Frame(const Rect& size);

    // Opens the window at the given zoom as a child of parentWindow (an XID).
    // False (and nothing left open) when there is no display, the parent is
    // not a window or the run loop refuses the handlers.
    bool open(unsigned long parentWindow, Steinberg::Linux::IRunLoop* runLoop, double zoom);
    void close();
    bool isOpen() const;

    double getZoom() const { return zoom; }
    // Resizes the window and every OpenGL child window, then repaints.
    void setZoom(double factor);
    // Device size of the window: the frame's size × zoom, rounded.
    int deviceWidth() const;
    int deviceHeight() const;

    Display* getDisplay() const;
    unsigned long getWindow() const;

    // A region (frame coordinates) to repaint at the next tick.
    void invalidRect(const Rect& r);
    bool hasInvalidRegion() const { return invalidRegion.right > invalidRegion.left; }

    // Right clicks (frame coordinates). They are not handed to the views.
    void setContextMenuHandler(std::function<void(Point)> handler) { contextMenuHandler = std::move(handler); }
    // Left clicks with Control held (frame coordinates) go here first; a
    // click the handler takes (it answers true) is not handed to the views,
    // and its release and moves go nowhere either.
    void setControlClickHandler(std::function<bool(Point)> handler) { controlClickHandler = std::move(handler); }
    // Shows a popup menu at a point of the frame. The callback gets the chosen
    // item's index and, for an item of a submenu, the index in that submenu
    // (else -1); it is not called when the menu is dismissed.
    void showPopupMenu(std::vector<MenuItem> items, Point where, std::function<void(int, int)> chosen);
    bool isPopupMenuOpen() const;
    void closePopupMenu();

    // The paced repaint (the timer's body) and the event pump (the file
    // descriptor's handler); public so that tests can drive them without a
    // host run loop.
    void onTimer();
    void processEvents();

    // One-shot timers on the UI thread: the callback runs at the first repaint
    // tick (every 16 ms) at or after `seconds` from now. Timers are dropped
    // when the frame closes. An id cancels its timer; 0 is no timer.
    using TimerId = uint64_t;
    TimerId startTimer(double seconds, std::function<void()> callback);
    void cancelTimer(TimerId id);

    // OpenGL views that have a child window (which covers whatever the frame
    // draws at its place).
    void registerOpenGLView(OpenGLView* view);
    void unregisterOpenGLView(OpenGLView* view);
    const std::vector<OpenGLView*>& openGLViews() const { return glViews; }

    // The innermost visible view under a point of the frame, or null.
    View* deepestViewAt(Point where);

    // A view that asks for the mouse's moves while the pointer is over it
    // (hover), or null.
    View* getHoverView() const { return hoverView; }

    // Tooltips: when the pointer rests kTooltipDelaySeconds on a view with a
    // tooltip (its own or its nearest parent's), the text shows in a box
    // below the pointer (above it near the bottom), kept inside the frame. It
    // goes when the pointer leaves that view or the frame, or on any click.
    static constexpr double kTooltipDelaySeconds = 0.6;
    // The font of what shows over the panel for a moment: tooltips, and the
    // field a value is typed in.
    static constexpr const char* kOverlayFont = "Montserrat";
    static constexpr double kOverlayFontSize = 3.2;
    // The tooltip's text and box (frame coordinates) while one is shown.
    const std::string& shownTooltip() const { return tooltipText; }
    Rect shownTooltipRect() const { return tooltipRect; }

    // The view that gets the keys while the frame has the focus, or null. A
    // left click sets it to the view clicked if that view wantsFocus(), else
    // clears it. A new focus view asks an XEmbed embedder for the focus if the
    // frame does not have it; without an embedder the frame takes the focus
    // itself while there is a focus view. The old and the new focus view are
    // invalidated, and the old one is told (focusLost) once the new one is set.
    View* getFocusView() const { return focusView; }
    void setFocusView(View* view);
    // Hands a key to the focus view, if there is one: true when it used the
    // key. The frame's own keyboard comes here while it has the focus, and
    // so do the keys a host passes on (IPlugView::onKeyDown / onKeyUp).
    bool dispatchKey(const KeyEvent& key, bool pressed);
    // A view leaves the tree (its container calls this): if it is or holds the
    // focus view, there is no focus view any more.
    void viewLeaving(View* view);

    // What an XEmbed embedder said, all false without one (or while closed):
    // XEMBED_EMBEDDED_NOTIFY came, the embedder's window is active, the frame
    // has the focus.
    bool isEmbedded() const;
    bool isWindowActive() const;
    bool hasFocus() const;

protected:
    ~Frame() override;

private:
    struct Platform;
    std::unique_ptr<Platform> platform;
    double zoom = 1.0;
    Rect invalidRegion;
    std::function<void(Point)> contextMenuHandler;
    std::function<bool(Point)> controlClickHandler;
    std::vector<OpenGLView*> glViews;
    View* hoverView = nullptr;
    View* focusView = nullptr;
    bool mouseDown = false;
    struct PendingTimer {
        TimerId id;
        std::chrono::steady_clock::time_point due;
        std::function<void()> callback;
    };
    std::vector<PendingTimer> timers;
    TimerId lastTimerId = 0;
    View* tooltipView = nullptr; // the view the pointer rests on, whose tooltip is due or shown
    TimerId tooltipTimer = 0;
    std::string tooltipText;
    Rect tooltipRect;
    Point pointer;

    void updateTooltip(Point where);
    void showTooltip();
    void hideTooltip(bool forget);

    void runDueTimers();

    void handleEvent(void* xevent);
    void handleXEmbedMessage(const long* data);
    void followXEmbedInfo();
    void setFocused(bool focused);
    void updateInputFocus(unsigned long time);
    void requestFocus();
    void handleKey(void* xkeyevent);
    void paint();
    void updateHover(Point where);
};

} // namespace ambrel::ui
