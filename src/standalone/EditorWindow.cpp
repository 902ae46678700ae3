/*
 * Hosts a plug-in editor in a fixed-size X11 window with its own display connection. open() checks
 * the view, creates the window, puts the connection's descriptor on the application's run loop and
 * attaches the view last. From then on the loop calls processEvents() for window-manager messages,
 * while the view calls back for resizes and for timers and descriptors, which go to that same
 * loop. close() undoes these steps in reverse order and also cleans up after a half-finished
 * open(), so the run loop must outlive the window.
 */
#include "EditorWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ambrel::standalone {

using namespace Steinberg;

std::unique_ptr<EditorWindow> EditorWindow::open(IPtr<IPlugView> view, host::HostRunLoop& loop,
                                                 std::function<void()> onClose, std::string& error)
{
    if (!view) {
        error = "the synthesizer has no editor";
        return nullptr;
    }
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        error = "the editor does not embed in an X11 window";
        return nullptr;
    }
    // X11 refuses a window with a zero side, and a negative one would become a huge number in the
    // unsigned casts below.
    ViewRect size;
    if (view->getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0) {
        error = "the editor gave no size";
        return nullptr;
    }
    // From here on an early return destroys the object, and close() releases just the parts that
    // were set by then.
    std::unique_ptr<EditorWindow> window(new EditorWindow(loop, std::move(onClose)));
    window->display_ = XOpenDisplay(nullptr);
    if (window->display_ == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"";
        return nullptr;
    }
    Display* display = window->display_;
    const int screen = DefaultScreen(display);
    window->window_ = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                          static_cast<unsigned>(size.getWidth()),
                                          static_cast<unsigned>(size.getHeight()), 0, BlackPixel(display, screen),
                                          BlackPixel(display, screen));
    const char* title = "Ambrel Synth";
    XStoreName(display, window->window_, title);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window->window_, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    XClassHint classHint{};
    char resName[] = "ambrel";
    char resClass[] = "Ambrel Synth";
    classHint.res_name = resName;
    classHint.res_class = resClass;
    XSetClassHint(display, window->window_, &classHint);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so a
    // pid_t must not be passed directly.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window->window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    window->deleteAtom_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With this protocol announced, the window manager sends a message when the user closes the
    // window; without it, it would typically cut the connection.
    Atom protocols[] = {static_cast<Atom>(window->deleteAtom_)};
    XSetWMProtocols(display, window->window_, protocols, 1);
    window->setFixedSize(size.getWidth(), size.getHeight());
    XSelectInput(display, window->window_, StructureNotifyMask);
    XMapWindow(display, window->window_);
    // Xlib buffers requests. The round trip makes sure the server knows the window before the
    // view, which may use another connection, refers to its id.
    XSync(display, False);
    window->watch_ = loop.watch(ConnectionNumber(display), [raw = window.get()] { raw->processEvents(); });

    window->view_ = view;
    if (view->setFrame(window.get()) != kResultOk ||
        view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->window_)),
                       kPlatformTypeX11EmbedWindowID) != kResultOk) {
        view->setFrame(nullptr);
        // Clearing view_ keeps close(), run by the destructor on return, from calling removed() on
        // a view that was not attached.
        window->view_ = nullptr;
        error = "the editor could not open in its window";
        return nullptr;
    }
    return window;
}

EditorWindow::~EditorWindow() { close(); }

void EditorWindow::close()
{
    // The view goes first, while its parent window still exists. The watch goes before the
    // display, because the loop would otherwise keep polling a closed descriptor. Each handle is
    // reset after use, so a second call, such as the destructor's, does nothing.
    if (view_) {
        view_->removed();
        view_->setFrame(nullptr);
        view_ = nullptr;
    }
    if (watch_ != 0) {
        loop_.unwatch(watch_);
        watch_ = 0;
    }
    if (display_ != nullptr) {
        if (window_ != 0)
            XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
        display_ = nullptr;
        window_ = 0;
    }
}

void EditorWindow::setFixedSize(int width, int height)
{
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // Equal minimum and maximum sizes tell the window manager that the user may not resize the
    // window.
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display_, window_, hints);
    XFree(hints);
}

void EditorWindow::processEvents()
{
    // display_ is tested again on each pass because onClose_ may call close(), which sets it to
    // null. The object itself must survive the handler. Events other than the close request are
    // read and dropped, which empties the queue.
    while (display_ != nullptr && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom_ &&
            onClose_)
            onClose_();
    }
}

tresult PLUGIN_API EditorWindow::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr || display_ == nullptr || newSize->getWidth() <= 0 ||
        newSize->getHeight() <= 0)
        return kInvalidArgument;
    // The hints change before the size does, since the old ones would still pin the window to its
    // former size. The view hears of the new size last, once the server has handled the request.
    setFixedSize(newSize->getWidth(), newSize->getHeight());
    XResizeWindow(display_, window_, static_cast<unsigned>(newSize->getWidth()),
                  static_cast<unsigned>(newSize->getHeight()));
    XSync(display_, False);
    return view->onSize(newSize);
}

tresult PLUGIN_API EditorWindow::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return loop_.registerEventHandler(handler, fd);
}

tresult PLUGIN_API EditorWindow::unregisterEventHandler(Linux::IEventHandler* handler)
{
    return loop_.unregisterEventHandler(handler);
}

tresult PLUGIN_API EditorWindow::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return loop_.registerTimer(handler, milliseconds);
}

tresult PLUGIN_API EditorWindow::unregisterTimer(Linux::ITimerHandler* handler)
{
    return loop_.unregisterTimer(handler);
}

tresult PLUGIN_API EditorWindow::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // Both base classes carry their own FUnknown, so each cast picks the right subobject and
    // FUnknown goes by way of IPlugFrame. No reference is added, as addRef() counts nothing.
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace ambrel::standalone
