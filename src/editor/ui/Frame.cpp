#include "editor/ui/Frame.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Control.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Painter.h"
#include "editor/ui/OpenGLView.h"
#include "editor/ui/PopupMenu.h"
#include "editor/ui/X11ErrorTrap.h"
#include "editor/ui/XEmbed.h"

#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace ambrel::ui {

namespace {

constexpr Steinberg::Linux::TimerInterval kRepaintIntervalMs = 16;
// The tooltip's font (units), padding and distance below the pointer.
constexpr const char* kTooltipFont = Frame::kOverlayFont;
constexpr double kTooltipFontSize = Frame::kOverlayFontSize;
constexpr double kTooltipPadding = 1.2;
constexpr double kTooltipBelowPointer = 5.0;
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;

// What the window always reads; the keys come on top while it has the focus.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                            StructureNotifyMask | PropertyChangeMask;
constexpr long kKeyMask = KeyPressMask | KeyReleaseMask;

// The character a keysym types: Latin-1 keysyms are their own code, Unicode
// keysyms carry it above 0x1000000; text is what XLookupString made of the
// key otherwise (the keypad). Control characters type nothing.
char32_t characterOf(KeySym keysym, const char* text, int length) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return static_cast<char32_t>(keysym);
    if (keysym >= 0x1000100 && keysym <= 0x110ffff) return static_cast<char32_t>(keysym - 0x1000000);
    if (length == 1) {
        const auto c = static_cast<unsigned char>(text[0]);
        if ((c >= 0x20 && c <= 0x7e) || c >= 0xa0) return c;
    }
    return 0;
}

// What the host's run loop holds: it forwards to the frame while the frame is
// open and does nothing once the frame let go of it (a host may keep the last
// reference a little longer).
class RunLoopLink final : public Steinberg::Linux::IEventHandler, public Steinberg::Linux::ITimerHandler {
public:
    explicit RunLoopLink(Frame* f) : frame(f) {}
    Frame* frame;

    // The host calls these; nothing may be thrown back into it. A failed
    // event or repaint (out of memory) is dropped and the next tick tries again.
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override {
        try {
            if (frame) frame->processEvents();
        } catch (...) {
        }
    }
    void PLUGIN_API onTimer() override {
        try {
            if (frame) frame->onTimer();
        } catch (...) {
        }
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override {
        Steinberg::uint32 r = --references;
        if (r == 0) delete this;
        return r;
    }

private:
    ~RunLoopLink() = default;
    std::atomic<Steinberg::uint32> references{1};
};

} // namespace

struct Frame::Platform {
    Display* display = nullptr;
    Window window = 0;
    Window parent = 0;
    int width = 0;
    int height = 0;
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
    RunLoopLink* link = nullptr;
    std::unique_ptr<PopupMenu> popup;
    std::function<void(int, int)> popupChosen;
    Time lastClickTime = 0;
    int lastClickX = -100, lastClickY = -100;
    unsigned lastClickButton = 0;
    bool windowGone = false; // destroyed with the host's window

    // XEmbed: what the embedder said, and where the X input focus was before
    // the frame took it.
    Atom xembedAtom = 0;
    Atom xembedInfoAtom = 0;
    Window embedder = 0;
    bool embedded = false;
    bool active = false;
    bool focused = false;
    bool holdsInputFocus = false;
    bool mappedFlag = true; // as the frame set it at open, or as last seen
    Window focusBefore = 0;
    int revertBefore = RevertToParent;

    // The back buffer is a pixmap on the X server (so its megabytes are not
    // the plug-in's). Cairo draws into a strip image in client memory, a
    // band of kStripRows rows at a time, and the strip is put into the pixmap;
    // the pixmap is then copied onto the window. Cairo never draws text onto
    // an X surface, so none of its per-connection glyph caches exist (they
    // outlive a closed connection and would be lost with every editor that
    // closes). The strip's pixels (32 bits, 0x00RRGGBB) are what a TrueColor
    // visual of depth 24 takes as they are; a server with another default
    // visual gets the strip through a Cairo X surface on the pixmap instead.
    static constexpr int kStripRows = 128;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    cairo_surface_t* strip = nullptr;
    XImage* stripImage = nullptr;
    cairo_surface_t* pixmapSurface = nullptr; // only without stripImage

    void releaseBackBuffer() {
        if (stripImage) {
            stripImage->data = nullptr; // the pixels belong to the Cairo image
            XDestroyImage(stripImage);
            stripImage = nullptr;
        }
        if (pixmapSurface) cairo_surface_destroy(pixmapSurface);
        pixmapSurface = nullptr;
        if (strip) cairo_surface_destroy(strip);
        strip = nullptr;
        if (gc) XFreeGC(display, gc);
        gc = nullptr;
        if (pixmap) XFreePixmap(display, pixmap);
        pixmap = 0;
    }
    void createBackBuffer(int w, int h) {
        releaseBackBuffer();
        width = std::max(w, 1);
        height = std::max(h, 1);
        const int screen = XDefaultScreen(display);
        Visual* visual = XDefaultVisual(display, screen);
        const int depth = XDefaultDepth(display, screen);
        pixmap = XCreatePixmap(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               static_cast<unsigned>(depth));
        gc = XCreateGC(display, window, 0, nullptr);
        strip = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, kStripRows);
        const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                            visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                            cairo_surface_status(strip) == CAIRO_STATUS_SUCCESS;
        if (direct) {
            auto* pixels = reinterpret_cast<char*>(cairo_image_surface_get_data(strip));
            stripImage = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, pixels,
                                      static_cast<unsigned>(width), static_cast<unsigned>(kStripRows), 32,
                                      cairo_image_surface_get_stride(strip));
            if (stripImage) stripImage->byte_order = LSBFirst; // the strip is in this machine's order (x86_64)
        }
        if (!stripImage) pixmapSurface = cairo_xlib_surface_create(display, pixmap, visual, width, height);
    }
    // Puts rows 0…h of the strip, columns x…x+w, into the pixmap at (x, y).
    void uploadStrip(int x, int y, int w, int h) {
        cairo_surface_flush(strip);
        if (stripImage) {
            XPutImage(display, pixmap, gc, stripImage, x, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
            return;
        }
        if (!pixmapSurface) return;
        cairo_t* cr = cairo_create(pixmapSurface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, strip, 0, y);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(pixmapSurface);
    }
    // Copies a rectangle of the pixmap onto the window.
    void present(int x, int y, int w, int h) {
        if (!pixmap) return;
        x = std::max(x, 0);
        y = std::max(y, 0);
        w = std::min(w, width - x);
        h = std::min(h, height - y);
        if (w <= 0 || h <= 0) return;
        XCopyArea(display, pixmap, window, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), x, y);
    }
};

Frame::Frame(const Rect& r) : ViewContainer(r) {}

Frame::~Frame() { close(); }

bool Frame::isOpen() const { return platform != nullptr; }

int Frame::deviceWidth() const { return std::max(1, static_cast<int>(std::lround(getViewSize().width() * zoom))); }
int Frame::deviceHeight() const { return std::max(1, static_cast<int>(std::lround(getViewSize().height() * zoom))); }

Display* Frame::getDisplay() const { return platform ? platform->display : nullptr; }
unsigned long Frame::getWindow() const { return platform ? platform->window : 0; }

bool Frame::open(unsigned long parentWindow, Steinberg::Linux::IRunLoop* runLoop, double factor) {
    close();
    if (factor > 0) zoom = factor;
    // A server busy with closing connections refuses a new one now and then:
    // a few short retries.
    Display* display = XOpenDisplay(nullptr);
    for (int attempt = 0; !display && attempt < 5; ++attempt) {
        usleep(2000);
        display = XOpenDisplay(nullptr);
    }
    if (!display) {
        std::fprintf(stderr, "ambrel: cannot open the X display for the editor\n");
        return false;
    }
    auto p = std::make_unique<Platform>();
    p->display = display;
    p->parent = parentWindow;
    // Interned before the window exists: its property is then set in the
    // request right after the one that creates it.
    p->xembedAtom = XInternAtom(display, "_XEMBED", False);
    p->xembedInfoAtom = XInternAtom(display, "_XEMBED_INFO", False);
    const int screen = XDefaultScreen(display);
    bool windowFailed = false;
    {
        X11ErrorTrap trap(display);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = 0; // nothing: the back buffer paints everything
        attributes.border_pixel = 0;
        attributes.colormap = XDefaultColormap(display, screen);
        attributes.event_mask = kEventMask;
        // Our own visual and depth, whatever the host's window uses, so that
        // the back buffer matches the window.
        p->window = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(deviceWidth()),
                                  static_cast<unsigned>(deviceHeight()), 0, XDefaultDepth(display, screen),
                                  InputOutput, XDefaultVisual(display, screen),
                                  CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
        // An embedder that watches the host's window for a new child reads
        // this as soon as it sees the window, before anything maps it; the
        // server has both (failed() waits for it) before attached() returns.
        const long info[2] = {xembed::kProtocolVersion, xembed::kMapped};
        XChangeProperty(display, p->window, p->xembedInfoAtom, p->xembedInfoAtom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
        windowFailed = trap.failed();
        if (!windowFailed) {
            p->createBackBuffer(deviceWidth(), deviceHeight());
        }
    }
    if (windowFailed) {
        std::fprintf(stderr, "ambrel: the host's window 0x%lx cannot hold the editor\n", parentWindow);
        XCloseDisplay(display);
        return false;
    }
    if (runLoop) {
        p->link = new RunLoopLink(this);
        // The host's run loop refused a registration: undo what exists and fail.
        auto refused = [&](const char* what, bool handlerRegistered) {
            std::fprintf(stderr, "ambrel: the host's run loop refused the editor's %s\n", what);
            if (handlerRegistered) runLoop->unregisterEventHandler(p->link);
            p->link->frame = nullptr;
            p->link->release();
            p->releaseBackBuffer();
            XDestroyWindow(display, p->window);
            XCloseDisplay(display);
            return false;
        };
        if (runLoop->registerEventHandler(p->link, XConnectionNumber(display)) != Steinberg::kResultOk)
            return refused("event handler", false);
        if (runLoop->registerTimer(p->link, kRepaintIntervalMs) != Steinberg::kResultOk)
            return refused("timer", true);
        runLoop->addRef();
        p->runLoop = runLoop;
    }
    platform = std::move(p);
    XMapWindow(display, platform->window);
    // The tree is now shown: OpenGL views create their child windows.
    attached(nullptr);
    invalidRect(Rect{0, 0, getViewSize().width(), getViewSize().height()});
    paint();
    // Synced, not only flushed: the window is mapped before the host hears
    // back, so a host that hides it at once (on its own connection) cannot be
    // overtaken by this map.
    XSync(display, False);
    return true;
}

void Frame::close() {
    if (!platform) return;
    Display* display = platform->display;
    {
        // A host may destroy its window (and ours with it) before it lets the
        // editor go: errors of the requests below are expected then.
        X11ErrorTrap trap(display);
        closePopupMenu();
        if (hoverView) {
            if (auto* c = dynamic_cast<Control*>(hoverView)) c->setHovered(false);
            hoverView = nullptr;
        }
        focusView = nullptr;
        mouseDown = false;
        // Views leave the shown tree while the connection still exists.
        removed();
        timers.clear();
        tooltipTimer = 0;
        tooltipView = nullptr;
        tooltipText.clear();
        Platform& p = *platform;
        if (p.runLoop) {
            p.runLoop->unregisterTimer(p.link);
            p.runLoop->unregisterEventHandler(p.link);
            p.runLoop->release();
            p.runLoop = nullptr;
        }
        if (p.link) {
            p.link->frame = nullptr;
            p.link->release();
            p.link = nullptr;
        }
        // Cairo keeps per-connection state (its device) until told to let go.
        cairo_device_t* device =
            p.pixmapSurface ? cairo_device_reference(cairo_surface_get_device(p.pixmapSurface)) : nullptr;
        p.releaseBackBuffer();
        if (device) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
        if (!p.windowGone) XDestroyWindow(display, p.window);
    }
    XCloseDisplay(display);
    platform.reset();
    glViews.clear();
}

void Frame::setZoom(double factor) {
    if (factor <= 0) return;
    zoom = factor;
    if (platform) {
        closePopupMenu();
        XResizeWindow(platform->display, platform->window, static_cast<unsigned>(deviceWidth()),
                      static_cast<unsigned>(deviceHeight()));
        platform->createBackBuffer(deviceWidth(), deviceHeight());
    }
    zoomChanged();
    invalidRect(Rect{0, 0, getViewSize().width(), getViewSize().height()});
    if (platform) XFlush(platform->display);
}

void Frame::invalidRect(const Rect& r) {
    Rect bounds{0, 0, getViewSize().width(), getViewSize().height()};
    Rect c{std::max(r.left, bounds.left), std::max(r.top, bounds.top), std::min(r.right, bounds.right),
           std::min(r.bottom, bounds.bottom)};
    if (c.right <= c.left || c.bottom <= c.top) return;
    if (!hasInvalidRegion()) {
        invalidRegion = c;
        return;
    }
    invalidRegion = {std::min(invalidRegion.left, c.left), std::min(invalidRegion.top, c.top),
                     std::max(invalidRegion.right, c.right), std::max(invalidRegion.bottom, c.bottom)};
}

void Frame::paint() {
    if (!platform || !hasInvalidRegion() || platform->windowGone) return;
    Platform& p = *platform;
    // The region in device pixels, widened to whole pixels plus one for antialiasing.
    int x0 = std::max(0, static_cast<int>(std::floor(invalidRegion.left * zoom)) - 1);
    int y0 = std::max(0, static_cast<int>(std::floor(invalidRegion.top * zoom)) - 1);
    int x1 = std::min(p.width, static_cast<int>(std::ceil(invalidRegion.right * zoom)) + 1);
    int y1 = std::min(p.height, static_cast<int>(std::ceil(invalidRegion.bottom * zoom)) + 1);
    invalidRegion = Rect{};
    if (x1 <= x0 || y1 <= y0) return;
    if (!p.strip) return;
    for (int top = y0; top < y1; top += Platform::kStripRows) {
        const int rows = std::min(Platform::kStripRows, y1 - top);
        cairo_t* cr = cairo_create(p.strip);
        cairo_translate(cr, 0, -top); // the strip shows the rows from top on
        cairo_rectangle(cr, x0, top, x1 - x0, rows);
        cairo_clip(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
        setSourceColor(cr, palette::kPanel);
        cairo_paint(cr);
        cairo_scale(cr, zoom, zoom);
        draw(cr);
        if (!tooltipText.empty()) {
            setSourceColor(cr, palette::kMenuBack);
            roundedRectPath(cr, tooltipRect, 0.8);
            cairo_fill_preserve(cr);
            setSourceColor(cr, palette::kModuleEdge);
            cairo_set_line_width(cr, 0.3);
            cairo_stroke(cr);
            drawText(cr, tooltipText, tooltipRect, kTooltipFont, kTooltipFontSize, palette::kText, TextAlign::kCenter);
        }
        cairo_destroy(cr);
        p.uploadStrip(x0, top, x1 - x0, rows);
    }
    p.present(x0, y0, x1 - x0, y1 - y0);
    XFlush(p.display);
}

Frame::TimerId Frame::startTimer(double seconds, std::function<void()> callback) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    timers.push_back(PendingTimer{++lastTimerId, due, std::move(callback)});
    return lastTimerId;
}

void Frame::cancelTimer(TimerId id) {
    if (id == 0) return;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const PendingTimer& t) { return t.id == id; }),
                 timers.end());
}

void Frame::runDueTimers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<PendingTimer> due;
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->due <= now) {
            due.push_back(std::move(*it));
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
    // A callback may start or cancel timers.
    for (PendingTimer& t : due) t.callback();
}

void Frame::onTimer() {
    processEvents();
    runDueTimers();
    if (!platform || platform->windowGone) return;
    bool work = hasInvalidRegion();
    for (OpenGLView* v : glViews) work = work || v->needsRendering();
    if (!work) return;
    // Our window can vanish with the host's at any moment; its errors must
    // not reach Xlib's default handler, which would end the host.
    X11ErrorTrap trap(platform->display);
    auto views = glViews; // a drawing callback may change the tree
    for (OpenGLView* v : views) v->renderIfDirty();
    paint();
}

void Frame::processEvents() {
    while (platform) {
        Display* display = platform->display;
        if (XPending(display) <= 0) break;
        XEvent e;
        XNextEvent(display, &e);
        handleEvent(&e);
    }
}

void Frame::registerOpenGLView(OpenGLView* view) {
    if (std::find(glViews.begin(), glViews.end(), view) == glViews.end()) glViews.push_back(view);
}

void Frame::unregisterOpenGLView(OpenGLView* view) {
    glViews.erase(std::remove(glViews.begin(), glViews.end(), view), glViews.end());
}

void Frame::showPopupMenu(std::vector<MenuItem> items, Point where, std::function<void(int, int)> chosen) {
    if (!platform) return;
    closePopupMenu();
    Platform& p = *platform;
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(p.display, p.window, XDefaultRootWindow(p.display), static_cast<int>(where.x * zoom),
                          static_cast<int>(where.y * zoom), &rootX, &rootY, &child);
    auto menu = std::make_unique<PopupMenu>(p.display, std::move(items), rootX, rootY, zoom);
    if (!menu->isValid()) return;
    p.popup = std::move(menu);
    p.popupChosen = std::move(chosen);
}

bool Frame::isPopupMenuOpen() const { return platform && platform->popup; }

void Frame::closePopupMenu() {
    if (!platform) return;
    platform->popup.reset();
    platform->popupChosen = nullptr;
}

namespace {
MouseButtons buttonsOf(unsigned button, unsigned state) {
    MouseButtons b;
    if (button == Button1 || (state & Button1Mask)) b.bits |= MouseButtons::kLeft;
    if (button == Button2 || (state & Button2Mask)) b.bits |= MouseButtons::kMiddle;
    if (button == Button3 || (state & Button3Mask)) b.bits |= MouseButtons::kRight;
    if (state & ShiftMask) b.bits |= MouseButtons::kShift;
    if (state & ControlMask) b.bits |= MouseButtons::kControl;
    return b;
}
} // namespace

View* Frame::deepestViewAt(Point where) {
    View* found = nullptr;
    ViewContainer* container = this;
    Point local = where;
    while (container) {
        View* v = container->childAt(local);
        if (!v) break;
        found = v;
        container = dynamic_cast<ViewContainer*>(v);
        if (container) local = {local.x - v->getViewSize().left, local.y - v->getViewSize().top};
    }
    return found;
}

void Frame::updateTooltip(Point where) {
    pointer = where;
    View* view = deepestViewAt(where);
    while (view && view->getTooltip().empty()) view = view->getParentView();
    if (view == tooltipView) return;
    hideTooltip(true);
    tooltipView = view;
    if (view) tooltipTimer = startTimer(kTooltipDelaySeconds, [this] {
        tooltipTimer = 0;
        showTooltip();
    });
}

void Frame::showTooltip() {
    if (!tooltipView || !platform) return;
    bool stillThere = false;
    forEachView([&](View* v) { stillThere = stillThere || v == tooltipView; });
    if (!stillThere) {
        tooltipView = nullptr;
        return;
    }
    const std::string& text = tooltipView->getTooltip();
    double width = 0;
    {
        // Measured on a scratch surface at the frame's zoom, as it will be drawn.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        cairo_scale(cr, zoom, zoom);
        width = textWidth(cr, text, kTooltipFont, kTooltipFontSize);
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
    }
    const double w = width + 2 * kTooltipPadding;
    const double h = kTooltipFontSize + 2 * kTooltipPadding;
    const Rect bounds{0, 0, getViewSize().width(), getViewSize().height()};
    double left = std::clamp(pointer.x - w / 2, bounds.left + 0.5, std::max(bounds.left + 0.5, bounds.right - w - 0.5));
    double top = pointer.y + kTooltipBelowPointer;
    if (top + h > bounds.bottom - 0.5) top = pointer.y - 1.0 - h; // no room below: above the pointer
    top = std::max(top, bounds.top + 0.5);
    tooltipText = text;
    tooltipRect = Rect{left, top, left + w, top + h};
    invalidRect(inset(tooltipRect, -0.5));
}

void Frame::hideTooltip(bool forget) {
    cancelTimer(tooltipTimer);
    tooltipTimer = 0;
    if (!tooltipText.empty()) invalidRect(inset(tooltipRect, -0.5));
    tooltipText.clear();
    tooltipRect = Rect{};
    if (forget) tooltipView = nullptr;
}

void Frame::updateHover(Point where) {
    updateTooltip(where);
    auto* control = dynamic_cast<Control*>(deepestViewAt(where));
    View* next = control;
    if (next == hoverView) return;
    if (hoverView) {
        // The old view may have left the tree since.
        bool stillThere = false;
        forEachView([&](View* v) { stillThere = stillThere || v == hoverView; });
        if (stillThere)
            if (auto* old = dynamic_cast<Control*>(hoverView)) old->setHovered(false);
    }
    hoverView = next;
    if (control) control->setHovered(true);
}

void Frame::handleEvent(void* xevent) {
    XEvent& e = *static_cast<XEvent*>(xevent);
    Platform& p = *platform;
    if (p.popup) {
        const bool forMenu = e.xany.window == p.popup->getWindow() || e.type == ButtonPress ||
                             e.type == ButtonRelease || e.type == MotionNotify || e.type == KeyPress;
        if (forMenu) {
            if (!p.popup->handleEvent(&e)) {
                int item = p.popup->chosenItem(), sub = p.popup->chosenSubitem();
                auto chosen = std::move(p.popupChosen);
                p.popupChosen = nullptr;
                p.popup.reset();
                if (item >= 0 && chosen) chosen(item, sub);
            }
            return;
        }
    }
    switch (e.type) {
    case Expose:
        if (e.xexpose.window == p.window) {
            p.present(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        } else {
            for (OpenGLView* v : glViews)
                if (v->platformWindow() == e.xexpose.window) v->invalid();
        }
        break;
    case ButtonPress: {
        Point where{e.xbutton.x / zoom, e.xbutton.y / zoom};
        if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
            hideTooltip(false);
            onMouseWheel(where, e.xbutton.button == Button4 ? 1.f : -1.f, buttonsOf(0, e.xbutton.state));
            break;
        }
        if (e.xbutton.button > Button3) break;
        MouseButtons b = buttonsOf(e.xbutton.button, e.xbutton.state);
        if (e.xbutton.button == p.lastClickButton && e.xbutton.time - p.lastClickTime < kDoubleClickMs &&
            std::abs(e.xbutton.x - p.lastClickX) <= kDoubleClickDistance &&
            std::abs(e.xbutton.y - p.lastClickY) <= kDoubleClickDistance) {
            b.bits |= MouseButtons::kDoubleClick;
            p.lastClickTime = 0;
        } else {
            p.lastClickTime = e.xbutton.time;
        }
        p.lastClickButton = e.xbutton.button;
        p.lastClickX = e.xbutton.x;
        p.lastClickY = e.xbutton.y;
        hideTooltip(false); // and no new one until the pointer moves on to another view
        if (mouseDown) break; // a second button while one is held goes nowhere
        if (e.xbutton.button == Button3) {
            if (contextMenuHandler) contextMenuHandler(where);
            break;
        }
        if (e.xbutton.button == Button1 && (e.xbutton.state & ControlMask) && controlClickHandler &&
            controlClickHandler(where))
            break;
        if (e.xbutton.button == Button1) {
            View* clicked = deepestViewAt(where);
            setFocusView(clicked && clicked->wantsFocus() ? clicked : nullptr);
        }
        if (onMouseDown(where, b) == MouseResult::kHandled) mouseDown = true;
        break;
    }
    case MotionNotify: {
        // Only the latest position of a burst matters.
        while (XCheckTypedWindowEvent(p.display, p.window, MotionNotify, &e)) {
        }
        Point where{e.xmotion.x / zoom, e.xmotion.y / zoom};
        if (mouseDown)
            onMouseMoved(where, buttonsOf(0, e.xmotion.state));
        else
            updateHover(where);
        break;
    }
    case ButtonRelease: {
        if (e.xbutton.button > Button3 || !mouseDown) break;
        mouseDown = false;
        onMouseUp({e.xbutton.x / zoom, e.xbutton.y / zoom}, buttonsOf(e.xbutton.button, 0));
        break;
    }
    case DestroyNotify:
        if (e.xdestroywindow.window == p.window) p.windowGone = true;
        break;
    case ClientMessage:
        if (e.xclient.window == p.window && e.xclient.message_type == p.xembedAtom && e.xclient.format == 32)
            handleXEmbedMessage(e.xclient.data.l);
        break;
    case PropertyNotify:
        if (e.xproperty.window == p.window && e.xproperty.atom == p.xembedInfoAtom &&
            e.xproperty.state == PropertyNewValue)
            followXEmbedInfo();
        break;
    case KeyPress:
    case KeyRelease:
        if (e.xkey.window == p.window) handleKey(&e.xkey);
        break;
    case LeaveNotify:
        // Moving onto an OpenGL child window is no leaving: its moves come here too.
        if (!mouseDown && e.xcrossing.detail != NotifyInferior) updateHover({-1, -1});
        break;
    default:
        break;
    }
}

bool Frame::isEmbedded() const { return platform && platform->embedded; }
bool Frame::isWindowActive() const { return platform && platform->active; }
bool Frame::hasFocus() const { return platform && platform->focused; }

void Frame::setFocusView(View* view) {
    if (view == focusView) return;
    View* old = focusView;
    if (old) old->invalid();
    focusView = view;
    if (focusView) focusView->invalid();
    // A host that does not embed by XEmbed never hands out the focus: while
    // there is a focus view the frame takes the X input focus itself (as if
    // focused in an active window) and gives it back when there is none.
    if (platform && !platform->embedded && !platform->windowGone) {
        platform->active = focusView != nullptr;
        setFocused(focusView != nullptr);
        updateInputFocus(CurrentTime);
    }
    // An embedder is asked for the focus that the new focus view needs.
    if (platform && platform->embedded && focusView && !platform->focused) requestFocus();
    // Last: the old view may take itself out of the tree.
    if (old) old->focusLost();
}

void Frame::viewLeaving(View* view) {
    for (View* v = focusView; v; v = v->getParentView()) {
        if (v == view) {
            setFocusView(nullptr); // and the keyboard taken for it goes back
            return;
        }
    }
}

void Frame::handleXEmbedMessage(const long* data) {
    Platform& p = *platform;
    const auto time = static_cast<Time>(data[0]);
    switch (data[1]) {
    case xembed::kEmbeddedNotify:
        p.embedded = true;
        p.embedder = data[3] != 0 ? static_cast<Window>(data[3]) : p.parent;
        // A focus the frame took for itself before is the embedder's to give now.
        if (p.focused) {
            p.active = false;
            setFocused(false);
            updateInputFocus(time);
        }
        break;
    case xembed::kWindowActivate:
        p.active = true;
        updateInputFocus(time);
        break;
    case xembed::kWindowDeactivate:
        p.active = false;
        updateInputFocus(time);
        break;
    case xembed::kFocusIn: {
        // Tabbed into: the first or last view that takes the focus.
        View* first = nullptr;
        View* last = nullptr;
        forEachView([&](View* v) {
            if (!v->wantsFocus()) return;
            if (!first) first = v;
            last = v;
        });
        setFocused(true);
        if (data[2] == xembed::kFocusFirst) setFocusView(first);
        if (data[2] == xembed::kFocusLast) setFocusView(last);
        updateInputFocus(time);
        break;
    }
    case xembed::kFocusOut:
        setFocused(false);
        updateInputFocus(time);
        break;
    default:
        break; // the rest (modality, accelerators, tabbing out) the editor has no use for
    }
}

void Frame::setFocused(bool focused) {
    Platform& p = *platform;
    if (p.focused == focused) return;
    p.focused = focused;
    if (!p.windowGone) XSelectInput(p.display, p.window, kEventMask | (focused ? kKeyMask : 0));
    if (focusView) focusView->invalid();
}

// The X input focus is the frame's while the embedder gives it the focus in an
// active window; at the focus-out it goes back where it was, unless something
// else took it since. A deactivation means that it went elsewhere already.
void Frame::updateInputFocus(unsigned long time) {
    Platform& p = *platform;
    if (p.windowGone) return;
    X11ErrorTrap trap(p.display);
    if (p.focused && p.active && !p.holdsInputFocus) {
        XGetInputFocus(p.display, &p.focusBefore, &p.revertBefore);
        if (p.focusBefore != p.window) XSetInputFocus(p.display, p.window, RevertToParent, time);
        p.holdsInputFocus = !trap.failed();
    } else if (!p.focused && p.holdsInputFocus) {
        Window now = 0;
        int revert = 0;
        XGetInputFocus(p.display, &now, &revert);
        if (now == p.window && p.focusBefore != p.window)
            XSetInputFocus(p.display, p.focusBefore, p.revertBefore, time);
        p.holdsInputFocus = false;
    } else if (!p.active) {
        p.holdsInputFocus = false;
    }
}

void Frame::requestFocus() {
    Platform& p = *platform;
    if (!p.embedded) return;
    XEvent m{};
    m.xclient.type = ClientMessage;
    m.xclient.window = p.embedder;
    m.xclient.message_type = p.xembedAtom;
    m.xclient.format = 32;
    m.xclient.data.l[0] = CurrentTime;
    m.xclient.data.l[1] = xembed::kRequestFocus;
    X11ErrorTrap trap(p.display); // the embedder's window may be gone
    XSendEvent(p.display, p.embedder, False, NoEventMask, &m);
}

// The embedder shows and hides the window through the "mapped" flag; only a
// change of the flag counts (the frame's own setting at open is none).
void Frame::followXEmbedInfo() {
    Platform& p = *platform;
    if (p.windowGone) return;
    X11ErrorTrap trap(p.display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(p.display, p.window, p.xembedInfoAtom, 0, 2, False, p.xembedInfoAtom, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == p.xembedInfoAtom && format == 32 && count >= 2) {
        const bool mapped = (reinterpret_cast<const long*>(data)[1] & xembed::kMapped) != 0;
        if (mapped != p.mappedFlag) {
            p.mappedFlag = mapped;
            if (mapped)
                XMapWindow(p.display, p.window);
            else
                XUnmapWindow(p.display, p.window);
        }
    }
    if (data) XFree(data);
}

void Frame::handleKey(void* xkeyevent) {
    auto& e = *static_cast<XKeyEvent*>(xkeyevent);
    if (!focusView || !platform->focused) return;
    char text[8] = {};
    KeySym keysym = 0;
    const int length = XLookupString(&e, text, sizeof text, &keysym, nullptr);
    KeyEvent key;
    key.keysym = keysym;
    key.character = characterOf(keysym, text, length);
    if (e.state & ShiftMask) key.modifiers.bits |= MouseButtons::kShift;
    if (e.state & ControlMask) key.modifiers.bits |= MouseButtons::kControl;
    dispatchKey(key, e.type == KeyPress);
}

bool Frame::dispatchKey(const KeyEvent& key, bool pressed) {
    View* view = focusView;
    if (!view) return false;
    // The view may leave the tree over its key (Enter in a field that closes).
    view->remember();
    const bool used = pressed ? view->onKeyDown(key) : view->onKeyUp(key);
    view->forget();
    return used;
}

} // namespace ambrel::ui
