/*
 * Plays the embedder's part of XEmbed for one client window found under the host window. The atoms
 * are looked up first, because both the property access and the messages depend on them; embed()
 * then finds the client, reads its version and flags and sends the opening messages. Until embed()
 * has stored the client's id, the calls that send to it or change its property do nothing.
 * Requests from the client come back through handleEvent(), which the owner of the event loop has
 * to feed.
 */
#include "XEmbedEmbedder.h"

#include "HostWindow.h"
#include "IgnoringXErrors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ambrel::host {

std::unique_ptr<XEmbedEmbedder> XEmbedEmbedder::create(HostWindow& window, std::string& error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<XEmbedEmbedder> embedder(new XEmbedEmbedder(window));
    Display* display = window.display();
    embedder->xembed_ = XInternAtom(display, "_XEMBED", True);
    embedder->xembedInfo_ = XInternAtom(display, "_XEMBED_INFO", True);
    if (embedder->xembedInfo_ == None || embedder->xembed_ == None) {
        error = "the X server knows no atom _XEMBED_INFO or _XEMBED (no client has interned them)";
        return nullptr;
    }
    return embedder;
}

bool XEmbedEmbedder::embed(const std::function<void()>& wait, std::chrono::milliseconds timeout, std::string& error)
{
    Display* display = window_.display();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Window found = 0;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // The tree is queried before the deadline is tested, so even a zero timeout gets one look.
        // Children are listed from the bottom of the stacking order up, so the lowest is taken if
        // there are several.
        if (XQueryTree(display, window_.id(), &root, &parent, &children, &count) != 0 && children != nullptr) {
            if (count > 0)
                found = children[0];
            XFree(children);
        }
        if (found != 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        wait();
    }
    if (found == 0) {
        error = "no window of the view appeared in the host's window";
        return false;
    }

    bool read = false;
    {
        const IgnoringXErrors guard(display);
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length 2 counts 32-bit units, but Xlib returns format 32 data as an array of long,
        // even where long has 64 bits; hence the cast below.
        if (XGetWindowProperty(display, found, xembedInfo_, 0, 2, False, xembedInfo_, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && type == xembedInfo_ && format == 32 && items >= 2) {
            const auto* info = reinterpret_cast<const long*>(data);
            clientVersion_ = info[0];
            clientFlags_ = info[1];
            read = true;
        }
        if (data != nullptr)
            XFree(data);
    }
    if (!read) {
        error = "reading the property _XEMBED_INFO of the view's window failed";
        return false;
    }
    // Set only once the property has been read, and before the first send(), which drops messages
    // while client_ is 0.
    client_ = found;
    constexpr long kVersion = 0;
    // Announces the host window's id and the lower of the two versions: a client at version 1 is
    // told 0.
    send(kEmbeddedNotify, 0, static_cast<long>(window_.id()), clientVersion_ < kVersion ? clientVersion_ : kVersion);
    if ((clientFlags_ & kMappedFlag) != 0) {
        const IgnoringXErrors guard(display);
        XMapWindow(display, client_);
    }
    setWindowActive(true);
    setFocus(true);
    return true;
}

void XEmbedEmbedder::send(long message, long detail, long data1, long data2)
{
    if (client_ == 0)
        return;
    Display* display = window_.display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client_;
    event.xclient.message_type = xembed_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = data1;
    event.xclient.data.l[4] = data2;
    const IgnoringXErrors guard(display); // the client's window may be gone
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, client_, False, NoEventMask, &event);
}

void XEmbedEmbedder::setWindowActive(bool active)
{
    send(active ? kWindowActivate : kWindowDeactivate);
}

void XEmbedEmbedder::setFocus(bool focused, long detail)
{
    if (focused)
        send(kFocusIn, detail);
    else
        send(kFocusOut);
}

void XEmbedEmbedder::setMappedFlag(bool mapped)
{
    if (client_ == 0)
        return;
    Display* display = window_.display();
    // Only the mapped bit changes, so flags of 3 become 2 when it is cleared. The window itself is
    // not mapped or unmapped here; acting on the property change is left to the client.
    clientFlags_ = mapped ? (clientFlags_ | kMappedFlag) : (clientFlags_ & ~kMappedFlag);
    const long info[2] = {clientVersion_, clientFlags_};
    const IgnoringXErrors guard(display);
    XChangeProperty(display, client_, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
}

bool XEmbedEmbedder::clientViewable() const
{
    if (client_ == 0)
        return false;
    const IgnoringXErrors guard(window_.display());
    XWindowAttributes attributes{};
    // Viewable means that the window and all its ancestors are mapped, so a mapped client under an
    // unmapped host window gives false, as does a window that no longer exists.
    return XGetWindowAttributes(window_.display(), client_, &attributes) != 0 && attributes.map_state == IsViewable;
}

unsigned long XEmbedEmbedder::inputFocus() const
{
    Window focus = 0;
    int revert = 0;
    // The answer can also be None or PointerRoot, which are not window ids.
    XGetInputFocus(window_.display(), &focus, &revert);
    return focus;
}

void XEmbedEmbedder::handleEvent(const XEvent& event)
{
    // The client addresses its requests to the host window, whose id it got with the embedding
    // message; other events are ignored.
    if (event.type != ClientMessage || event.xclient.message_type != xembed_ || event.xclient.format != 32 ||
        event.xclient.window != window_.id())
        return;
    if (event.xclient.data.l[1] == kRequestFocus) {
        ++focusRequests_;
        setFocus(true);
    }
}

} // namespace ambrel::host
