/*
 * Drives one X11 window over its own Xlib connection: opens it, feeds it synthetic input and reads
 * back pixels and window state. open() has to succeed first, since the other methods use the
 * display and window it stores. Methods that change something queue their requests and end in
 * sync(), which waits for the server and then passes arrived events to the handler, so the handler
 * can run inside an input call. Queries ask the server each time instead of caching, and pointer
 * moves and captures build on geometry() for root coordinates.
 */
#include "HostWindow.h"

#include "IgnoringXErrors.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace ambrel::host {

namespace {

// Bit shift of the lowest set bit of a visual's colour mask.
int maskShift(unsigned long mask)
{
    int shift = 0;
    // For mask 0xff00 this runs eight times and answers 8. A zero mask has no set bit to stop at,
    // so it is tested separately and answers 0.
    while (mask != 0 && (mask & 1ul) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales the bits under the mask to 0..255, so visuals with fewer bits per colour still fill the
// range. With mask 0xf800 the shift is 11 and the maximum 31, so value 0x8000 gives 16 * 255 / 31
// = 131, rounded down.
std::uint8_t channel(unsigned long value, unsigned long mask)
{
    // A zero mask would make the maximum zero and the division below invalid.
    if (mask == 0)
        return 0;
    const unsigned long bits = (value & mask) >> maskShift(mask);
    const unsigned long maximum = mask >> maskShift(mask);
    return static_cast<std::uint8_t>(bits * 255ul / maximum);
}

} // namespace

std::unique_ptr<HostWindow> HostWindow::open(int x, int y, int width, int height, const std::string& title,
                                             std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        error = "the X server has no XTest extension";
        return nullptr;
    }

    // From here on the destructor cleans up the connection and the window, so the later failure
    // path just returns. The earlier ones close the display by hand.
    std::unique_ptr<HostWindow> window(new HostWindow());
    window->display_ = display;
    const int screen = XDefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = XBlackPixel(display, screen);
    // Without this mask the server would not report MapNotify and the wait below would run into
    // its deadline.
    attributes.event_mask = StructureNotifyMask;
    // X rejects a window of zero width or height, and a negative value would turn into a huge
    // unsigned one.
    const auto w = static_cast<unsigned>(std::max(width, 1));
    const auto h = static_cast<unsigned>(std::max(height, 1));
    window->window_ = XCreateWindow(display, XRootWindow(display, screen), x, y, w, h, 0, CopyFromParent, InputOutput,
                                    nullptr, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window->window_, title.c_str());
    // Ask a window manager, if there is one, to leave position and size alone.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PSize | USPosition | USSize;
    hints->x = x;
    hints->y = y;
    hints->width = width;
    hints->height = height;
    XSetWMNormalHints(display, window->window_, hints);
    XFree(hints);
    XMapRaised(display, window->window_);
    XFlush(display);

    // Wait (bounded) for the map to happen, so the plug-in embeds into a viewable window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool mapped = false;
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        // Takes only MapNotify out of the queue; other events stay there until sync().
        while (!mapped && XCheckTypedWindowEvent(display, window->window_, MapNotify, &event))
            mapped = true;
        if (!mapped) {
            // Sleeps until the server sends something, at most 50 ms, so the loop neither spins
            // nor misses the deadline by much.
            pollfd fd{XConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
    }
    if (!mapped) {
        error = "the host window was not mapped within 5 s";
        return nullptr;
    }
    window->sync();
    return window;
}

HostWindow::~HostWindow()
{
    // Needs the connection, so it comes before closing it. Child windows still embedded are
    // destroyed along with the window.
    if (window_ != 0)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

int HostWindow::connectionFd() const
{
    return XConnectionNumber(display_);
}

void HostWindow::processEvents()
{
    // XNextEvent blocks on an empty queue, so the count is checked before each read.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (eventHandler_)
            eventHandler_(event);
    }
}

void HostWindow::sync()
{
    // False keeps the queued events for processEvents(); True would discard them.
    XSync(display_, False);
    processEvents();
}

void HostWindow::resize(int width, int height)
{
    XResizeWindow(display_, window_, static_cast<unsigned>(std::max(width, 1)),
                  static_cast<unsigned>(std::max(height, 1)));
    sync();
}

void HostWindow::raise()
{
    XRaiseWindow(display_, window_);
    sync();
}

ScreenRect HostWindow::geometry() const
{
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth);
    Window child = 0;
    // XGetGeometry answers a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin replaces x and y with root coordinates.
    XTranslateCoordinates(display_, window_, root, 0, 0, &x, &y, &child);
    return ScreenRect{x, y, static_cast<int>(width), static_cast<int>(height)};
}

int HostWindow::childCount() const
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window_, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return static_cast<int>(count);
}

RgbImage HostWindow::capture() const
{
    XSync(display_, False);
    return captureScreen(geometry());
}

RgbImage HostWindow::captureScreen(const ScreenRect& where) const
{
    XSync(display_, False);
    const int screen = XDefaultScreen(display_);
    const int screenWidth = XDisplayWidth(display_, screen);
    const int screenHeight = XDisplayHeight(display_, screen);
    const int left = std::clamp(where.x, 0, screenWidth);
    const int top = std::clamp(where.y, 0, screenHeight);
    // Using left as the lower bound keeps the area from going negative. On a 1920 pixel wide
    // screen, x = -10 and width 100 give left 0 and right 90; a rectangle wholly beyond the right
    // edge gives 1920 for both and is caught below.
    const int right = std::clamp(where.x + where.width, left, screenWidth);
    const int bottom = std::clamp(where.y + where.height, top, screenHeight);
    // The picture has the requested size even when clipped; pixels off the screen are never set.
    RgbImage picture(where.width, where.height);
    if (right <= left || bottom <= top)
        return picture;

    // The root window's contents are what the screen shows, whatever visual
    // and depth the plug-in's child windows have.
    XImage* image = XGetImage(display_, XRootWindow(display_, screen), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), XAllPlanes(), ZPixmap);
    if (image == nullptr)
        return picture;
    for (int y = 0; y < bottom - top; ++y) {
        for (int x = 0; x < right - left; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            // Shifts by the part clipped off: with where.x = -10 and left 0, image column 0 lands
            // in picture column 10.
            picture.setPixel(left - where.x + x, top - where.y + y,
                             Rgb{channel(value, image->red_mask), channel(value, image->green_mask),
                                 channel(value, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return picture;
}

void HostWindow::movePointer(int x, int y)
{
    const ScreenRect where = geometry();
    // The last argument of the XTest calls is a delay, and CurrentTime is 0, so the input happens
    // at once.
    XTestFakeMotionEvent(display_, XDefaultScreen(display_), where.x + x, where.y + y, CurrentTime);
    sync();
}

void HostWindow::pressButton(unsigned button)
{
    // The button stays down until releaseButton(), so pointer moves in between make a drag.
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void HostWindow::releaseButton(unsigned button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void HostWindow::typeKey(unsigned long keysym)
{
    fakeKey(keysym, true);
    fakeKey(keysym, false);
    sync();
}

void HostWindow::pressKey(unsigned long keysym)
{
    fakeKey(keysym, true);
    sync();
}

void HostWindow::releaseKey(unsigned long keysym)
{
    fakeKey(keysym, false);
    sync();
}

void HostWindow::fakeKey(unsigned long keysym, bool down)
{
    // A keysym that no key produces gives code 0 and is silently skipped. Shift is not added here,
    // unlike in typeText().
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code != 0)
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

void HostWindow::typeText(const std::string& text)
{
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (const char c : text) {
        // Printable ASCII characters are their own keysyms.
        const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        if (code == 0)
            continue;
        // Compares with what the key gives unshifted. 'A' and 'a' share a key whose first level is
        // 'a', so 'A' differs and needs Shift while 'a' does not.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
        if (shifted)
            XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    sync();
}

std::vector<ScreenRect> HostWindow::popupWindows() const
{
    std::vector<ScreenRect> popups;
    // Must outlive the attribute queries below, as a listed window may vanish before it is asked
    // about; such a window fails the query and is skipped.
    const IgnoringXErrors guard(display_);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, XDefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return popups;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == window_)
            continue;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0)
            continue;
        // These windows are children of the root, so their x and y are already screen positions.
        if (attributes.override_redirect && attributes.map_state == IsViewable)
            popups.push_back(ScreenRect{attributes.x, attributes.y, attributes.width, attributes.height});
    }
    if (children != nullptr)
        XFree(children);
    return popups;
}

} // namespace ambrel::host
