// Needs an X server (CTest runs it under tests/support/with-own-x-server); skips itself without DISPLAY.
#include <gtest/gtest.h>

#include "editor/ui/Editor.h"
#include "editor/ui/EditorDelegate.h"
#include "editor/ui/Frame.h"
#include "editor/ui/Knob.h"
#include "editor/ui/OpenGLView.h"
#include "editor/ui/OptionMenu.h"
#include "editor/ui/Slider.h"
#include "editor/ui/XEmbed.h"

#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "support/TempDirectory.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ambrel::ui {
namespace {

using namespace Steinberg;

// A plain top-level window standing in for the host's.
class HostWindow {
public:
    // Runs on its own connection, separate from the one a frame opens. A failed open is tried up
    // to five more times with 2 ms between, and if all fail, `display` stays null, which SetUp()
    // turns into a skip.
    HostWindow() {
        display = XOpenDisplay(nullptr);
        for (int attempt = 0; !display && attempt < 5; ++attempt) {
            usleep(2000);
            display = XOpenDisplay(nullptr);
        }
        if (!display) return;
        window = XCreateSimpleWindow(display, XDefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, window);
        // The round trip makes sure the window exists on the server before another connection
        // names it as a parent. Without it the request could still sit in this connection's buffer
        // when the frame opens.
        XSync(display, False);
    }
    ~HostWindow() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    Display* display = nullptr;
    Window window = 0;
};

// Records the platform callbacks and what GL saw.
class ProbeGLView : public OpenGLView {
public:
    explicit ProbeGLView(const Rect& r) : OpenGLView(r) {}
    // Callback names in the order they arrived. Tests compare the whole sequence or its last
    // entry, so an extra, missing or swapped callback shows up.
    std::vector<std::string> calls;
    // The size callback fills this from backingRect(), so it holds device pixels at the zoom then
    // in force, not the units the view was built with.
    Rect backing;
    GLint viewport[4] = {0, 0, 0, 0};
    unsigned char pixel[4] = {0, 0, 0, 0};

    // Clears to a known colour and reads one pixel back before the swap, because the back buffer's
    // contents are undefined afterwards. Red is cleared to 36/255, which an 8-bit channel stores
    // as exactly 36, the value the test compares with.
    void drawOpenGL(const Rect&) override {
        calls.push_back("draw");
        glClearColor(36 / 255.f, 14 / 255.f, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        swapBuffers();
    }
    void platformOpenGLViewCreated() override {
        // The view promises a current context during this callback. Without one a different string
        // is recorded, so the comparison with "created" fails instead of a later GL call
        // misbehaving.
        calls.push_back(glXGetCurrentContext() ? "created" : "created without context");
    }
    void platformOpenGLViewSizeChanged() override {
        calls.push_back("size");
        backing = backingRect();
        glViewport(0, 0, static_cast<GLsizei>(backing.width()), static_cast<GLsizei>(backing.height()));
        // The viewport is read back from GL rather than copied from `backing`, which shows that
        // the call took effect in a current context.
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    void platformOpenGLViewWillDestroy() override { calls.push_back("destroy"); }
    const PixelFormat* getPixelFormat() override {
        // Static because the caller receives a pointer that must stay valid after the return.
        static PixelFormat format{32, 0, 4, PixelFormat::kMultiSample};
        return &format;
    }
};

class FrameOnDisplay : public ::testing::Test {
protected:
    // One connection with GLX set up stays open for the whole run, as a host's
    // own would: Mesa unloads its driver when the last connection closes, and
    // the driver's process-wide state would then show as leaks that the
    // sanitizer can no longer attribute to the driver.
    static void SetUpTestSuite() {
        // Static, so a repeated suite setup finds the connection already there and leaves at once.
        // It is deliberately not closed, for the reason given above.
        static Display* keeper = nullptr;
        if (keeper || !std::getenv("DISPLAY")) return;
        keeper = XOpenDisplay(nullptr);
        if (!keeper) return;
        int major = 0, minor = 0;
        glXQueryVersion(keeper, &major, &minor);
        int count = 0;
        const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, 0};
        if (GLXFBConfig* configs = glXChooseFBConfig(keeper, XDefaultScreen(keeper), attributes, &count)) {
            if (count > 0) {
                // Creating and destroying one context is what brings the driver up on this
                // connection; neither the context nor the version numbers are used for anything
                // else. A missing config or context is no error here, as the tests check their own
                // views.
                GLXContext context = glXCreateNewContext(keeper, configs[0], GLX_RGBA_TYPE, nullptr, True);
                if (context) glXDestroyContext(keeper, context);
            }
            XFree(configs);
        }
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp() and keeps the test body from running, so the bodies can
        // use host.window without checking it. The fixture's members are built before SetUp(), so
        // `host` has already tried to connect.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (!host.display) GTEST_SKIP() << "the X display does not open";
    }
    // gtest builds a new fixture object for each test, so each gets its own connection and window,
    // and both outlast the test body.
    HostWindow host;
};

// Follows one frame from building the tree to closing it. At zoom 3 its 120 by 60 units become a
// window of 360 by 180 pixels, and the expected pixel counts below come from the same factor.
TEST_F(FrameOnDisplay, OpensDrawsAndRunsTheOpenGLViewCallbacks) {
    auto* frame = new Frame({0, 0, 120, 60});
    frame->setBackgroundColor(0x1C0D05FF);
    auto* knob = new Knob({4, 4, 20, 28}, nullptr, -1);
    knob->setValue(0.6f);
    frame->addView(knob);
    auto* gl = new ProbeGLView({40, 10, 100, 50});
    // The test's own reference, given back by gl->forget() at the end. It keeps the probe readable
    // whatever the frame does with its reference.
    gl->remember();
    frame->addView(gl);
    EXPECT_TRUE(gl->calls.empty()); // no platform view without a window

    ASSERT_TRUE(frame->open(host.window, nullptr, 3.0));
    EXPECT_EQ(frame->deviceWidth(), 360);
    ASSERT_TRUE(gl->hasPlatformView());
    // Opening creates the view and sizes it but does not draw: the first draw waits for a timer
    // tick.
    EXPECT_EQ(gl->calls, (std::vector<std::string>{"created", "size"}));
    // The view spans 40 to 100 across and 10 to 50 down, so 60 by 40 units, which at zoom 3 gives
    // 180 by 120 pixels.
    EXPECT_DOUBLE_EQ(gl->backing.width(), 180);
    EXPECT_DOUBLE_EQ(gl->backing.height(), 120);
    EXPECT_EQ(gl->viewport[2], 180);

    // The paced repaint draws the invalidated GL view once per tick, and
    // restores whatever context was current (none here).
    frame->onTimer();
    EXPECT_EQ(gl->calls.back(), "draw");
    EXPECT_EQ(gl->pixel[0], 36);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    // The first tick used up the invalidation, so a second one with nothing changed must add no
    // call of any kind.
    size_t draws = gl->calls.size();
    frame->onTimer();
    EXPECT_EQ(gl->calls.size(), draws);

    // The Cairo side reached the window: the knob's amber arc is there. The
    // copy made before the window was shown is lost; the one answering its
    // first Expose event arrives when the server gets to it.
    auto amberPixels = [&] {
        // Copies the whole window but scans only 72 by 96 pixels. The knob ends at 20 and 28
        // units, which is 60 and 84 pixels at zoom 3, so it fits with a margin, while the GL child
        // starts at pixel 120 and cannot add to the count. A failed copy gives -1, which the loop
        // below treats as not painted yet.
        XImage* image = XGetImage(frame->getDisplay(), frame->getWindow(), 0, 0, 360, 180, AllPlanes, ZPixmap);
        if (!image) return -1;
        int count = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 72; ++x) {
                // Takes red, green and blue from bits 16, 8 and 0 of the pixel. Amber needs strong
                // red, medium green and little blue; the dark background fails on red alone.
                unsigned long p = XGetPixel(image, x, y);
                if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 100 && (p & 0xFF) < 120) ++count;
            }
        XDestroyImage(image);
        return count;
    };
    int amber = amberPixels();
    // Waits up to 200 times 10 ms, about two seconds, and stops as soon as enough amber is seen.
    // XSync fetches what the server has sent so far, and the tick lets the frame act on it.
    for (int attempt = 0; attempt < 200 && amber <= 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XSync(frame->getDisplay(), False);
        frame->onTimer();
        amber = amberPixels();
    }
    EXPECT_GT(amber, 50);

    // Zoom resizes the window and the GL child.
    frame->setZoom(2.0);
    // The size callback has run by the time setZoom() returns, without a tick. The width is now 60
    // units times 2, so 120 pixels.
    EXPECT_EQ(gl->calls.back(), "size");
    EXPECT_DOUBLE_EQ(gl->backing.width(), 120);

    // Closing tears down the platform view while the view object lives on, so its record can still
    // be read. The references are given back after that.
    frame->close();
    EXPECT_EQ(gl->calls.back(), "destroy");
    EXPECT_FALSE(gl->hasPlatformView());
    frame->forget();
    gl->forget();
}

// Interleaves two frames with different zooms so that one's context, window and teardown overlap
// with the other's. One create, one draw and one destroy per round make 20 of each, and the draw
// count also shows that a reopened view is invalidated anew.
TEST_F(FrameOnDisplay, TwoFramesAtOnceAndManyOpenCloseCycles) {
    auto* a = new Frame({0, 0, 50, 40});
    auto* b = new Frame({0, 0, 60, 30});
    auto* glA = new ProbeGLView({5, 5, 45, 35});
    auto* glB = new ProbeGLView({5, 5, 55, 25});
    a->addView(glA);
    b->addView(glB);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(a->open(host.window, nullptr, 2.0));
        ASSERT_TRUE(b->open(host.window, nullptr, 3.0));
        a->onTimer();
        b->onTimer();
        a->close();
        b->close();
    }
    EXPECT_EQ(std::count(glA->calls.begin(), glA->calls.end(), "created"), 20);
    EXPECT_EQ(std::count(glB->calls.begin(), glB->calls.end(), "destroy"), 20);
    EXPECT_EQ(std::count(glB->calls.begin(), glB->calls.end(), "draw"), 20);
    a->forget();
    b->forget();
}

// Destroying a window destroys its children too, so the frame's windows vanish on the server while
// the frame still holds their IDs. Xlib's default error handler ends the process on the resulting
// errors, so reaching the end of the test is itself the main check.
TEST_F(FrameOnDisplay, AHostWindowDestroyedFirstDoesNotTakeTheProcessDown) {
    Window parent = XCreateSimpleWindow(host.display, host.window, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(host.display, parent);
    XSync(host.display, False);
    auto* frame = new Frame({0, 0, 100, 50});
    frame->addView(new ProbeGLView({10, 10, 60, 40}));
    ASSERT_TRUE(frame->open(parent, nullptr, 2.0));
    frame->onTimer();
    XDestroyWindow(host.display, parent);
    // The sync completes the destruction before the frame paints again; otherwise the tick could
    // still find its window alive.
    XSync(host.display, False);
    // Without something invalid the tick might have nothing to paint and would not touch the lost
    // window.
    frame->invalidRect({0, 0, 100, 50});
    frame->onTimer();
    frame->close();
    EXPECT_FALSE(frame->isOpen());
    frame->forget();
}

TEST_F(FrameOnDisplay, ABadParentWindowFailsCleanly) {
    auto* frame = new Frame({0, 0, 50, 40});
    // An ID that names no window. X reports such errors asynchronously, so open() has to wait for
    // the server's answer before it can return false.
    EXPECT_FALSE(frame->open(0x7fffff0, nullptr, 1.0));
    EXPECT_FALSE(frame->isOpen());
    frame->forget();
}

// The host side of the editor: a plug frame with a run loop that records
// registrations and runs them by hand.
class FakePlugFrame : public IPlugFrame, public Linux::IRunLoop {
    // Releases and forgets a registered handler; an unknown one is an error.
    template <typename Handler> static tresult drop(std::vector<Handler*>& registered, Handler* h) {
        // Shared by both lists. The release pairs with the addRef() taken at registration, and one
        // call removes one entry, so a handler registered twice would still be listed and fail the
        // size checks.
        auto it = std::find(registered.begin(), registered.end(), h);
        if (it == registered.end()) return kInvalidArgument;
        h->release();
        registered.erase(it);
        return kResultOk;
    }

public:
    // Public so that a test can both count the registrations and fire them itself. There is no
    // clock or poll behind them: nothing runs until a test calls an entry.
    std::vector<Linux::IEventHandler*> handlers;
    std::vector<Linux::ITimerHandler*> timers;
    int resizes = 0;
    ViewRect lastSize;

    // Answers as a host does, by calling onSize() on the view before returning. The resize is
    // therefore complete when the editor's setZoomFactor() returns, and tests can check the
    // frame's width on the next line.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        ++resizes;
        lastSize = *r;
        return view->onSize(r);
    }
    // Holds a reference while the handler is listed. The descriptor is not kept, which is why the
    // test passes 0 when it fires the handler.
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor) override {
        h->addRef();
        handlers.push_back(h);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override { return drop(handlers, h); }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval) override {
        h->addRef();
        timers.push_back(h);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override { return drop(timers, h); }
    // The editor is handed an IPlugFrame, so this query is how it can find the run loop. The two
    // bases are separate subobjects with their own addresses, so each ID needs the matching cast
    // before the pointer goes through void.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The object lives on the test's stack, so references are not counted and the constant 1 means
    // no release can end its life.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A delegate that leaves the tree as the description builds it: it offers no view of its own and
// hands back the one it is given. What it adds is the count of willClose() calls.
class NoCustomViews : public EditorDelegate {
public:
    int closes = 0;
    View* createCustomView(const std::string&, const UIAttributes&, const UIDescription*, Editor*) override {
        return nullptr;
    }
    View* verifyView(View* v, const UIAttributes&, const UIDescription*, Editor*) override { return v; }
    void willClose(Editor*) override { ++closes; }
};

// Runs the attach and remove cycle three times on one editor, checking that the host's lists are
// filled on attach and empty after removal. The panel is 100 units wide, so widths in pixels are
// 100 times the zoom.
TEST_F(FrameOnDisplay, EditorOpensOnTheHostRunLoopAndLetsGoOfIt) {
    TempDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string name = dir.file("panel.uidesc");
    dir.write("panel.uidesc", R"(<?xml version="1.0"?>
<ambrel-ui version="1"><template name="Editor" size="100, 50">
  <view class="Knob" origin="4, 4" size="16, 20"/>
</template></ambrel-ui>)");
    auto* controller = new Steinberg::Vst::EditController;
    NoCustomViews delegate;
    FakePlugFrame plugFrame;
    auto* editor = new Editor(controller, "Editor", name, &delegate);
    editor->setAllowedZoomFactors({2.0, 3.0});
    editor->setZoomFactor(3.0);
    // The frame is set before attaching because the run loop that takes the timer and the event
    // handler is reached through it.
    editor->setFrame(&plugFrame);
    // On X11 the parent argument carries the window ID itself in a pointer-sized value, not the
    // address of anything.
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(host.window));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(editor->attached(parent, "X11EmbedWindowID"), kResultOk);
        EXPECT_TRUE(editor->isOpen());
        ASSERT_EQ(plugFrame.timers.size(), 1u);
        ASSERT_EQ(plugFrame.handlers.size(), 1u);
        plugFrame.timers[0]->onTimer();
        plugFrame.handlers[0]->onFDIsSet(0);
        EXPECT_TRUE(editor->setZoomFactor(2.0));
        EXPECT_EQ(plugFrame.lastSize.getWidth(), 200);
        EXPECT_EQ(editor->getFrame()->deviceWidth(), 200);
        // Back to 3, so that the step down to 2 is a real change in the next round as well.
        editor->setZoomFactor(3.0);
        // Attached twice: the window moves, the handlers stay one each.
        ASSERT_EQ(editor->attached(parent, "X11EmbedWindowID"), kResultOk);
        EXPECT_EQ(plugFrame.timers.size(), 1u);
        EXPECT_EQ(editor->removed(), kResultOk);
        EXPECT_TRUE(plugFrame.timers.empty());
        EXPECT_TRUE(plugFrame.handlers.empty());
    }
    // Two per round over three rounds: the second attach closes the first window, and removed()
    // closes the one that replaced it.
    EXPECT_EQ(delegate.closes, 6);
    // Destroyed while attached.
    ASSERT_EQ(editor->attached(parent, "X11EmbedWindowID"), kResultOk);
    // The host takes its frame away before the last release. The timer must be off the host's list
    // by then, or the host would go on calling a destroyed object.
    editor->setFrame(nullptr);
    editor->release();
    EXPECT_TRUE(plugFrame.timers.empty());
    controller->release();
}

// Sends a synthetic pointer or key event to a window of the frame's connection
// and lets the frame read it.
void sendButton(Display* display, Window window, int type, unsigned button, int x, int y, unsigned state = 0) {
    // Coordinates are device pixels relative to `window`. The event stays in the connection's
    // queue until the caller runs processEvents(), so a press, moves and a release can be queued
    // and handled in one pass.
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = display;
    e.xbutton.window = window;
    e.xbutton.button = button;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.state = state;
    e.xbutton.same_screen = True;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected. The sync then makes sure it has come back into
    // this connection's queue.
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

// `state` has to name the button held down, such as Button1Mask, for the motion to look like part
// of a drag.
void sendMotion(Display* display, Window window, int x, int y, unsigned state) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = display;
    e.xmotion.window = window;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    e.xmotion.same_screen = True;
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

// The override-redirect window mapped last on the root: the open popup menu.
Window popupWindow(Display* display) {
    Window popup = 0, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // The server lists children from bottom to top, so keeping the last match gives the topmost
    // one. Ordinary windows such as the host's are not override-redirect and are passed over. The
    // result is 0 when no menu is open.
    XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
            popup = children[i];
    }
    if (children) XFree(children);
    return popup;
}

// A controller with one parameter that records the host calls.
class RecordingController : public Steinberg::Vst::EditController {
public:
    // Parameter 7 is continuous and starts at 0.5, which is the value the knob with control-tag 7
    // must show once the editor opens.
    RecordingController() {
        parameters.addParameter(STR16("Level"), nullptr, 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate, 7);
    }
    // The overrides below record the call and report success without a host's component handler,
    // so the order of an edit gesture can be compared as one list.
    std::vector<std::string> calls;
    tresult beginEdit(Steinberg::Vst::ParamID) override {
        calls.push_back("begin");
        return kResultOk;
    }
    tresult performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override {
        calls.push_back("perform");
        return kResultOk;
    }
    tresult endEdit(Steinberg::Vst::ParamID) override {
        calls.push_back("end");
        return kResultOk;
    }
};

// Drives the editor through real X events, from the frame's queue to the controller's edit calls
// and the host's resize. At zoom 3 a position in pixels is three times the one in the description.
TEST_F(FrameOnDisplay, PointerEventsDragKnobsAndTheContextMenuSetsTheZoom) {
    TempDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string name = dir.file("panel.uidesc");
    dir.write("panel.uidesc", R"(<?xml version="1.0"?>
<ambrel-ui version="1"><template name="Editor" size="100, 50">
  <view class="Knob" control-tag="7" origin="4, 4" size="16, 20"/>
</template></ambrel-ui>)");
    auto* controller = new RecordingController;
    NoCustomViews delegate;
    FakePlugFrame plugFrame;
    auto* editor = new Editor(controller, "Editor", name, &delegate);
    editor->setAllowedZoomFactors({2.0, 2.4, 3.0, 4.0});
    editor->setZoomFactor(3.0);
    editor->setFrame(&plugFrame);
    ASSERT_EQ(editor->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.window)), "X11EmbedWindowID"),
              kResultOk);
    Frame* frame = editor->getFrame();
    Display* display = frame->getDisplay();
    const Window window = frame->getWindow();
    auto* knob = dynamic_cast<Knob*>(frame->children().front());
    ASSERT_NE(knob, nullptr);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);

    // A drag of 30 device pixels up at zoom 3 is 10 units: a tenth of the range.
    sendButton(display, window, ButtonPress, Button1, 36, 36);
    sendMotion(display, window, 36, 6, Button1Mask);
    sendButton(display, window, ButtonRelease, Button1, 36, 6, Button1Mask);
    frame->processEvents();
    EXPECT_NEAR(knob->getValue(), 0.6f, 1e-5);
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"begin", "perform", "end"}));

    // Right-click on the empty panel: the zoom menu; its row 3 (after the
    // heading) is 80 %.
    sendButton(display, window, ButtonPress, Button3, 200, 100);
    frame->processEvents();
    ASSERT_TRUE(frame->isPopupMenuOpen());
    // Escape dismisses it; a new one is chosen from.
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    // Key events carry keycodes, which depend on the server's keyboard map, so the code is looked
    // up from the keysym.
    key.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    key.xkey.same_screen = True;
    XSendEvent(display, window, False, NoEventMask, &key);
    XSync(display, False);
    frame->processEvents();
    EXPECT_FALSE(frame->isPopupMenuOpen());

    sendButton(display, window, ButtonPress, Button3, 200, 100);
    frame->processEvents();
    ASSERT_TRUE(frame->isPopupMenuOpen());
    frame->processEvents();
    // Rows are 6.5 units under 1 unit of padding, at the zoom: row 2 is the second factor.
    const int rowY = static_cast<int>((1 + 6.5 * 2 + 3) * 3);
    Window popup = popupWindow(display);
    ASSERT_NE(popup, 0u);
    // Sent to the popup's own window, so the position counts from the menu's corner and not from
    // the panel's.
    sendButton(display, popup, ButtonPress, Button1, 30, rowY);
    sendButton(display, popup, ButtonRelease, Button1, 30, rowY);
    frame->processEvents();
    EXPECT_FALSE(frame->isPopupMenuOpen());
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 2.4);
    // The choice went all the way through the host: 100 units at 2.4 are 240 pixels, both in the
    // size asked for and in the frame's window.
    EXPECT_EQ(plugFrame.lastSize.getWidth(), 240);
    EXPECT_EQ(frame->deviceWidth(), 240);

    // A click outside a menu closes it and chooses nothing.
    sendButton(display, window, ButtonPress, Button3, 100, 50);
    frame->processEvents();
    ASSERT_TRUE(frame->isPopupMenuOpen());
    // This press goes to the frame's window, not the popup's. At zoom 2.4 it lies about 2 units
    // in, outside the knob as well.
    sendButton(display, window, ButtonPress, Button1, 5, 5);
    frame->processEvents();
    EXPECT_FALSE(frame->isPopupMenuOpen());
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 2.4);

    EXPECT_EQ(editor->removed(), kResultOk);
    editor->release();
    controller->release();
}

class ListController : public RecordingController {
public:
    // Adds parameter 8 beside the inherited parameter 7. Three entries make two steps, so the
    // normalized values are 0, 0.5 and 1. The container takes over the parameter, so nothing
    // deletes it here.
    ListController() {
        auto* list = new Steinberg::Vst::StringListParameter(STR16("Wave"), 8);
        list->appendString(STR16("Saw"));
        list->appendString(STR16("Pulse"));
        list->appendString(STR16("Tri"));
        parameters.addParameter(list);
    }
};

TEST_F(FrameOnDisplay, OptionMenusChooseFromAPopupListOfTheirEntries) {
    TempDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string name = dir.file("panel.uidesc");
    dir.write("panel.uidesc", R"(<?xml version="1.0"?>
<ambrel-ui version="1"><template name="Editor" size="100, 50">
  <view class="OptionMenu" control-tag="8" origin="4, 4" size="30, 6"/>
</template></ambrel-ui>)");
    auto* controller = new ListController;
    NoCustomViews delegate;
    FakePlugFrame plugFrame;
    auto* editor = new Editor(controller, "Editor", name, &delegate);
    editor->setFrame(&plugFrame);
    ASSERT_EQ(editor->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.window)), "X11EmbedWindowID"),
              kResultOk);
    Frame* frame = editor->getFrame();
    Display* display = frame->getDisplay();
    auto* menu = dynamic_cast<OptionMenu*>(frame->children().front());
    ASSERT_NE(menu, nullptr);
    // The description lists no entries, so these must have come from the string list of parameter
    // 8.
    EXPECT_EQ(menu->getEntries(), (std::vector<std::string>{"Saw", "Pulse", "Tri"}));

    sendButton(display, frame->getWindow(), ButtonPress, Button1, 10, 6);
    sendButton(display, frame->getWindow(), ButtonRelease, Button1, 10, 6);
    frame->processEvents();
    ASSERT_TRUE(frame->isPopupMenuOpen());
    Window popup = popupWindow(display);
    ASSERT_NE(popup, 0u);
    // Zoom 1: rows of 6.5 units under 1 unit of padding; the third entry.
    const int rowY = static_cast<int>(1 + 6.5 * 2 + 3);
    sendButton(display, popup, ButtonPress, Button1, 10, rowY);
    sendButton(display, popup, ButtonRelease, Button1, 10, rowY);
    frame->processEvents();
    EXPECT_FALSE(frame->isPopupMenuOpen());
    EXPECT_EQ(menu->selectedEntry(), 2);
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"begin", "perform", "end"}));
    // Entry 2 of two steps is 1.0. The recording performEdit() stores nothing, so the value must
    // have been set on the controller separately.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(8), 1.0);

    // Closing with the menu open leaves no window behind.
    sendButton(display, frame->getWindow(), ButtonPress, Button1, 10, 6);
    sendButton(display, frame->getWindow(), ButtonRelease, Button1, 10, 6);
    frame->processEvents();
    ASSERT_TRUE(frame->isPopupMenuOpen());
    EXPECT_EQ(editor->removed(), kResultOk);
    XSync(host.display, False);
    // Asked over the host's connection, because the frame's display should not be used once the
    // editor has been removed.
    EXPECT_EQ(popupWindow(host.display), 0u);
    editor->release();
    controller->release();
}

// The _XEMBED_INFO property of a window as (version, flags), or (-1, -1) without one.
std::pair<long, long> xembedInfo(Display* display, Window window) {
    // Looks the atom up without creating it. If no client has made it yet, no window can carry the
    // property, and the result stays -1, -1.
    const Atom info = XInternAtom(display, "_XEMBED_INFO", True);
    std::pair<long, long> result{-1, -1};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Type, format and length must all match before the data is read, so a property of another
    // shape also counts as absent.
    if (info != 0 && XGetWindowProperty(display, window, info, 0, 2, False, info, &type, &format, &count, &after,
                                        &data) == Success &&
        data && type == info && format == 32 && count == 2) {
        // Xlib returns 32-bit property items as an array of C longs, even where a long is 64 bits,
        // so the data must be read through that type.
        const auto* values = reinterpret_cast<const long*>(data);
        result = {values[0], values[1]};
    }
    if (data) XFree(data);
    return result;
}

int mapState(Display* display, Window window) {
    // Zeroed first, so a failed query reads as IsUnmapped rather than as a random value.
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    return a.map_state;
}

TEST_F(FrameOnDisplay, TheWindowCarriesXEmbedInfoBeforeItIsMapped) {
    auto* frame = new Frame({0, 0, 100, 50});
    ASSERT_TRUE(frame->open(host.window, nullptr, 1.0));
    Display* display = frame->getDisplay();
    const Window window = frame->getWindow();
    EXPECT_EQ(xembedInfo(host.display, window), std::make_pair(0L, xembed::kMapped));

    // The frame's own connection hears of its window's changes in the order
    // the server made them: the property first, then the map. The events are
    // looked at where they wait, unread by the frame.
    XSync(display, False);
    // The predicate must be a plain function pointer and cannot capture, so the window, the atom
    // and the resulting list travel through its argument.
    struct Seen {
        Window window;
        Atom info;
        std::vector<int> order;
    } seen{window, XInternAtom(display, "_XEMBED_INFO", True), {}};
    XEvent unused;
    // Always answering False makes Xlib walk the whole queue without removing an event, so
    // `unused` is never filled in.
    XCheckIfEvent(
        display, &unused,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
            auto* s = reinterpret_cast<Seen*>(arg);
            if (e->type == PropertyNotify && e->xproperty.window == s->window && e->xproperty.atom == s->info)
                s->order.push_back(PropertyNotify);
            if (e->type == MapNotify && e->xmap.window == s->window) s->order.push_back(MapNotify);
            return False;
        },
        reinterpret_cast<XPointer>(&seen));
    // An exact comparison: a second write of the property or a second map by the frame would fail
    // it too.
    EXPECT_EQ(seen.order, (std::vector<int>{PropertyNotify, MapNotify}));
    frame->close();
    frame->forget();
}

// A view that takes the keyboard focus and records the keys it gets.
class KeyProbe : public View {
public:
    explicit KeyProbe(const Rect& r) : View(r) {}
    // Makes the view a candidate both for a click and for the embedder's request to focus the
    // first or last view.
    bool wantsFocus() const override { return true; }
    bool onKeyDown(const KeyEvent& key) override {
        downs.push_back(key);
        return true;
    }
    bool onKeyUp(const KeyEvent& key) override {
        ups.push_back(key.keysym);
        return true;
    }
    std::vector<KeyEvent> downs;
    std::vector<unsigned long> ups;
};

// The embedder's side, from the host's connection: its messages to the frame's
// window, its mapped flag, and what it sees of the frame.
class XEmbedHostSide {
public:
    XEmbedHostSide(Display* d, Window w) : display(d), embedder(w) {
        // Creates the atom if need be, since this object is built before the frame opens.
        xembedAtom = XInternAtom(display, "_XEMBED", False);
    }
    // Fills the XEmbed layout: time, message, detail, then data1, with the last long left at zero.
    // The host's sync comes first so that the server has the message queued for the frame's
    // connection before readBy() fetches it.
    void send(Frame& frame, long message, long detail = 0, long data1 = 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = frame.getWindow();
        e.xclient.message_type = xembedAtom;
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = message;
        e.xclient.data.l[2] = detail;
        e.xclient.data.l[3] = data1;
        XSendEvent(display, frame.getWindow(), False, NoEventMask, &e);
        XSync(display, False);
        readBy(frame);
    }
    void setMappedFlag(Frame& frame, bool mapped) {
        const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
        // Format 32 data is passed as longs: the protocol version 0, then the flags.
        const long value[2] = {0, mapped ? xembed::kMapped : 0};
        XChangeProperty(display, frame.getWindow(), info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
        XSync(display, False);
        readBy(frame);
    }
    // The frame reads what the server sent it, and the server has done what it asked.
    static void readBy(Frame& frame) {
        // The first sync brings waiting events into the frame's queue. The second completes the
        // requests the frame made in answer, such as mapping or taking the focus, so that queries
        // from the host's connection see the result.
        XSync(frame.getDisplay(), False);
        frame.processEvents();
        XSync(frame.getDisplay(), False);
    }
    // XEMBED_REQUEST_FOCUS messages that reached the embedder's window.
    int focusRequests() {
        XSync(display, False);
        int count = 0;
        XEvent e;
        // Takes the client messages out of the queue as it counts, so the next call reports just
        // the requests made since this one.
        while (XCheckTypedWindowEvent(display, embedder, ClientMessage, &e))
            if (e.xclient.message_type == xembedAtom && e.xclient.data.l[1] == xembed::kRequestFocus) ++count;
        return count;
    }
    bool readsKeys(Frame& frame) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, frame.getWindow(), &a);
        // Combines what all clients have selected on the window. Both key bits are required, and
        // the host side selects neither, so they can come only from the frame.
        return (a.all_event_masks & (KeyPressMask | KeyReleaseMask)) == (KeyPressMask | KeyReleaseMask);
    }
    Window inputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    Display* display;
    Window embedder;
    Atom xembedAtom = 0;
};

// Unlike sendButton(), this also lets the frame process the event. It is delivered even while the
// frame has not selected keys, so it tests how the frame routes a key; readsKeys() checks the
// selection separately.
void sendKey(Frame& frame, int type, KeySym keysym, unsigned state = 0) {
    Display* display = frame.getDisplay();
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = display;
    e.xkey.window = frame.getWindow();
    e.xkey.keycode = XKeysymToKeycode(display, keysym);
    e.xkey.state = state;
    e.xkey.same_screen = True;
    XSendEvent(display, frame.getWindow(), False, NoEventMask, &e);
    XSync(display, False);
    frame.processEvents();
}

TEST_F(FrameOnDisplay, FollowsAnXEmbedEmbedderAndGivesTheKeysToItsFocusView) {
    Window embedder = XCreateSimpleWindow(host.display, host.window, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(host.display, embedder);
    XSync(host.display, False);
    XEmbedHostSide side(host.display, embedder);
    auto* frame = new Frame({0, 0, 100, 50});
    auto* first = new KeyProbe({10, 10, 40, 20});
    auto* second = new KeyProbe({50, 10, 80, 20});
    frame->addView(first);
    frame->addView(second);
    ASSERT_TRUE(frame->open(embedder, nullptr, 1.0));
    Display* display = frame->getDisplay();
    const Window window = frame->getWindow();
    // A host that hides the window as soon as it is there: the property the
    // frame set itself at open maps nothing.
    XUnmapWindow(host.display, window);
    XSync(host.display, False);
    XEmbedHostSide::readBy(*frame);
    EXPECT_EQ(mapState(host.display, window), IsUnmapped);
    XMapWindow(host.display, window);
    XSync(host.display, False);
    const Window focusBefore = side.inputFocus();

    // Before any message the frame is as in a host without the protocol:
    // mapped, no keys read until a click picks a focus view; then it takes the
    // input focus itself and its focus view gets the keys.
    EXPECT_FALSE(frame->isEmbedded());
    EXPECT_FALSE(frame->hasFocus());
    EXPECT_FALSE(side.readsKeys(*frame));
    EXPECT_EQ(mapState(host.display, window), IsViewable);
    sendButton(display, window, ButtonPress, Button1, 20, 15);
    sendButton(display, window, ButtonRelease, Button1, 20, 15);
    frame->processEvents();
    EXPECT_EQ(frame->getFocusView(), first);
    EXPECT_EQ(side.focusRequests(), 0) << "asked a host without the protocol for the focus";
    EXPECT_TRUE(side.readsKeys(*frame));
    EXPECT_EQ(side.inputFocus(), window);
    sendKey(*frame, KeyPress, XK_a);
    EXPECT_EQ(first->downs.size(), 1u) << "no key reached the focus view in a host without the protocol";
    first->downs.clear();

    // The embedder's protocol rules from its first message on: the focus the
    // frame took goes back, keys wait for the embedder's focus.
    side.send(*frame, xembed::kEmbeddedNotify, 0, static_cast<long>(embedder));
    EXPECT_TRUE(frame->isEmbedded());
    EXPECT_FALSE(frame->hasFocus());
    EXPECT_FALSE(side.readsKeys(*frame));
    EXPECT_EQ(side.inputFocus(), focusBefore);
    sendKey(*frame, KeyPress, XK_a);
    EXPECT_TRUE(first->downs.empty()) << "keys reached the view without the embedder's focus";
    // Embedded, a click on a focusable view asks the embedder for the focus.
    sendButton(display, window, ButtonPress, Button1, 60, 15);
    sendButton(display, window, ButtonRelease, Button1, 60, 15);
    frame->processEvents();
    EXPECT_EQ(frame->getFocusView(), second);
    EXPECT_EQ(side.focusRequests(), 1);

    // Focused in an active window: the frame reads the keys and holds the input focus.
    side.send(*frame, xembed::kFocusIn, xembed::kFocusCurrent);
    EXPECT_TRUE(frame->hasFocus());
    EXPECT_TRUE(side.readsKeys(*frame));
    EXPECT_NE(side.inputFocus(), window) << "took the input focus of an inactive window";
    side.send(*frame, xembed::kWindowActivate);
    EXPECT_TRUE(frame->isWindowActive());
    EXPECT_EQ(side.inputFocus(), window);

    struct Typed {
        KeySym key;
        unsigned state;
        KeySym keysym;
        char32_t character;
        int modifiers;
    };
    const Typed typed[] = {
        {XK_a, 0, XK_a, U'a', 0},
        {XK_a, ShiftMask, XK_A, U'A', MouseButtons::kShift},
        {XK_Return, 0, XK_Return, 0, 0},
        {XK_BackSpace, ControlMask, XK_BackSpace, 0, MouseButtons::kControl},
        {XK_5, 0, XK_5, U'5', 0},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.key);
        second->downs.clear();
        sendKey(*frame, KeyPress, t.key, t.state);
        ASSERT_EQ(second->downs.size(), 1u);
        EXPECT_EQ(second->downs[0].keysym, t.keysym);
        EXPECT_EQ(second->downs[0].character, t.character);
        EXPECT_EQ(second->downs[0].modifiers.bits, t.modifiers);
    }
    sendKey(*frame, KeyRelease, XK_a);
    EXPECT_EQ(second->ups, (std::vector<unsigned long>{XK_a}));
    EXPECT_TRUE(first->downs.empty());

    // Tabbed into from the embedder's side: the first or the last focusable view.
    side.send(*frame, xembed::kFocusIn, xembed::kFocusFirst);
    EXPECT_EQ(frame->getFocusView(), first);
    side.send(*frame, xembed::kFocusIn, xembed::kFocusLast);
    EXPECT_EQ(frame->getFocusView(), second);

    // The focus goes elsewhere: keys are neither read nor routed, the input
    // focus is back where it was.
    side.send(*frame, xembed::kFocusOut);
    EXPECT_FALSE(frame->hasFocus());
    EXPECT_FALSE(side.readsKeys(*frame));
    EXPECT_EQ(side.inputFocus(), focusBefore);
    second->downs.clear();
    sendKey(*frame, KeyPress, XK_a);
    EXPECT_TRUE(second->downs.empty());
    side.send(*frame, xembed::kWindowDeactivate);
    EXPECT_FALSE(frame->isWindowActive());

    // The embedder's mapped flag hides and shows the window.
    side.setMappedFlag(*frame, false);
    EXPECT_EQ(mapState(host.display, window), IsUnmapped);
    side.setMappedFlag(*frame, true);
    EXPECT_EQ(mapState(host.display, window), IsViewable);

    // The focus view leaving the tree leaves no focus view behind.
    frame->removeView(second);
    EXPECT_EQ(frame->getFocusView(), nullptr);

    frame->close();
    EXPECT_FALSE(frame->isEmbedded());
    frame->forget();
    XDestroyWindow(host.display, embedder);
    XSync(host.display, False);
}

} // namespace
} // namespace ambrel::ui
