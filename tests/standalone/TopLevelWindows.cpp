/*
 * Inspects and closes windows from outside the program, over an X connection opened afresh for
 * each call. findTopLevelWindow goes through the root's children, takes the first viewable one
 * with the exact title and gathers its facts; its id is what askToClose expects. Protocol errors
 * are swallowed while a connection lives, since a window can vanish between two requests.
 */
#include "TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <set>

namespace ambrel::test {

namespace {

// Xlib's default handler ends the process on a protocol error, such as a request for a window that
// has just gone. With this one the request merely fails.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The error handler is process-wide, not tied to the display, so the previous one is put back even
// when opening the display failed.
struct Connection {
    Display* display = XOpenDisplay(nullptr);
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    ~Connection()
    {
        if (display != nullptr) {
            // Brings in late errors while they are still ignored; after the handler is restored
            // they would reach the old one.
            XSync(display, False);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previous);
    }
};

} // namespace

// Looks at direct children of the root, so it counts on a window that no window manager has put
// inside a frame.
std::optional<WindowFacts> findTopLevelWindow(const std::string& title)
{
    Connection c;
    if (c.display == nullptr)
        return std::nullopt;
    Window root = DefaultRootWindow(c.display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(c.display, root, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<WindowFacts> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(c.display, children[i], &name) == 0 || name == nullptr)
            continue;
        const bool match = title == name;
        XFree(name);
        XWindowAttributes attributes{};
        // The title is tested first, so attributes are requested just for a match. An unmapped
        // window of the same title is passed over and the search goes on.
        if (!match || XGetWindowAttributes(c.display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable)
            continue;
        WindowFacts facts;
        facts.id = children[i];
        facts.width = attributes.width;
        facts.height = attributes.height;
        Window r = 0, p = 0;
        Window* inner = nullptr;
        unsigned innerCount = 0;
        if (XQueryTree(c.display, children[i], &r, &p, &inner, &innerCount) != 0) {
            facts.children = static_cast<int>(innerCount);
            if (inner != nullptr)
                XFree(inner);
        }
        XClassHint hint{};
        if (XGetClassHint(c.display, children[i], &hint) != 0) {
            facts.resClass = hint.res_class != nullptr ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XSizeHints size{};
        long supplied = 0;
        // Both limits must be set, equal, and equal to the current size: 800x600 limits on an
        // 810x600 window do not count as fixed.
        if (XGetWMNormalHints(c.display, children[i], &size, &supplied) != 0)
            facts.fixedSize = (size.flags & PMinSize) != 0 && (size.flags & PMaxSize) != 0 &&
                              size.min_width == size.max_width && size.min_height == size.max_height &&
                              size.min_width == attributes.width && size.min_height == attributes.height;
        // What the screen shows there, child windows included.
        if (XImage* image = XGetImage(c.display, root, attributes.x, attributes.y,
                                      static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
            // Samples every third pixel both ways, so 900x600 gives 60000 lookups. If the image
            // cannot be taken, for instance because the window reaches off the screen, the count
            // stays 0.
            std::set<unsigned long> colours;
            for (int y = 0; y < attributes.height; y += 3)
                for (int x = 0; x < attributes.width; x += 3)
                    colours.insert(XGetPixel(image, x, y));
            facts.distinctColours = static_cast<int>(colours.size());
            XDestroyImage(image);
        }
        found = facts;
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// True means the message was sent, not that the window has closed; the program still has to act on
// it.
bool askToClose(unsigned long window)
{
    Connection c;
    if (c.display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const bool sent = XSendEvent(c.display, window, False, NoEventMask, &event) != 0;
    XSync(c.display, False);
    return sent;
}

} // namespace ambrel::test
