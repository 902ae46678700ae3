// The editor test host itself, driven by a small stand-in for a plug-in view:
// an X11 child window on a connection of its own that paints one colour,
// registers its connection and a timer with the host's run loop, records the
// pointer events and XEmbed messages it gets, opens an override-redirect popup
// on a right click and asks the host to resize it on a middle click. With it
// the host's window, run loop, screen capture, synthesized input and both ways
// of embedding are checked apart from the plug-in's editor.

#include "vst3host/EditorHost.h"
#include "vst3host/RgbImage.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

using namespace Steinberg;
using ambrel::host::EditorHost;
using ambrel::host::HostRunLoop;
using ambrel::host::PixelRect;
using ambrel::host::Rgb;
using ambrel::host::RgbImage;
using ambrel::host::ScreenRect;
using ambrel::host::XEmbedEmbedder;
using Embedding = ambrel::host::EditorHost::Embedding;
using namespace std::chrono_literals;

namespace {

// Size the view has until onSize() stores another. A middle click asks for half of the current
// size, so the first request is 160 by 100.
constexpr int kWidth = 320;
constexpr int kHeight = 200;
// It goes to X as a raw pixel value, so the colour checks need a screen visual that keeps red in
// bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
constexpr unsigned long kFill = 0x20a040;  // what the stand-in paints, as 0xRRGGBB
constexpr unsigned long kPopupFill = 0xe0e0e0;

// A handler object of the run loop that calls back into the view.
template <class Interface, class Owner>
class Forwarder : public Interface {
public:
    explicit Forwarder(Owner* owner) : owner_(owner) {}
    // Answers for the handler interface and for FUnknown, taking a reference for the caller before
    // the pointer is handed out. On any other id the output is nulled, so a caller cannot pick up
    // a stale pointer.
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(queried, Interface::iid) || FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override { return --refs_; } // owned by the view, which outlives registration
    uint32 references() const { return refs_; }

protected:
    Owner* owner_;

private:
    // Starts at one for the view that contains the object. One registration that holds a reference
    // makes it 2, which the timer and event handler test checks. Reaching zero deletes nothing.
    std::atomic<uint32> refs_{1};
};

// Declared ahead because the forwarders name it as their owner. Their callbacks are defined after
// the class, where its members are known.
class StandInView;

class EventForwarder : public Forwarder<Linux::IEventHandler, StandInView> {
public:
    using Forwarder::Forwarder;
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override;
};

class TimerForwarder : public Forwarder<Linux::ITimerHandler, StandInView> {
public:
    using Forwarder::Forwarder;
    void PLUGIN_API onTimer() override;
};

// setFrame() has to come before attached(), which gets the run loop from the frame. attached()
// acquires the connection, the window and the registrations, and removed() gives them back. Input
// is handled only when the run loop calls readEvents() through events_.
class StandInView final : public IPlugView {
public:
    // A button press in coordinates of the child window, not of the screen.
    struct Press {
        int x;
        int y;
        unsigned button;
    };
    // An XEmbed message: data.l[1] to l[4].
    struct Message {
        // data.l[0] is left out because it carries the message's time, which would keep the tests
        // from comparing whole lists with fixed values.
        long message;
        long detail;
        long data1;
        long data2;
        bool operator==(const Message&) const = default;
    };

    // Without xembedInfo its window carries no _XEMBED_INFO.
    explicit StandInView(bool xembedInfo = true) : xembedInfo_(xembedInfo) {}
    // Runs removed() while the two forwarders still exist, since members are destroyed after this
    // body. After an earlier removed(), or for a view that was never attached, both pointers are
    // null and nothing happens.
    virtual ~StandInView() { removed(); }

    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(queried, IPlugView::iid) || FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    // The count is copied to a local first, because refs_ is gone once the object has deleted
    // itself.
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return std::string(type) == kPlatformTypeX11EmbedWindowID ? kResultTrue : kResultFalse;
    }

    // Everything a callback may touch is created before the handlers are registered at the end. A
    // missing frame, run loop or X connection gives kResultFalse.
    tresult PLUGIN_API attached(void* parent, FIDString) override
    {
        // The query returns the run loop with a reference of its own, which removed() releases.
        if (frame_ == nullptr || frame_->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop_)) !=
                                     kResultOk)
            return kResultFalse;
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return kResultFalse;
        // The parent arrives as an X window id carried in a pointer, so it is converted back to a
        // number and never dereferenced.
        const auto parentWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
        xembed_ = XInternAtom(display_, "_XEMBED", False);
        // kFill is the window's background, so the server does the painting and readEvents() needs
        // no case for Expose.
        child_ = XCreateSimpleWindow(display_, parentWindow, 0, 0, static_cast<unsigned>(size_.getWidth()),
                                     static_cast<unsigned>(size_.getHeight()), 0, 0, kFill);
        if (xembedInfo_) {
            const Atom info = XInternAtom(display_, "_XEMBED_INFO", False);
            // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
            // The two items are the protocol version, 0, and the flags.
            const long value[2] = {0, XEmbedEmbedder::kMappedFlag};
            XChangeProperty(display_, child_, info, info, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(value), 2);
        }
        XSelectInput(display_, child_, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                           KeyPressMask);
        XMapWindow(display_, child_);
        // The server has the window and its property before the host looks.
        XSync(display_, False);
        // The loop watches the socket of this private connection. Events for the child window
        // arrive there and not on a connection of the host.
        runLoop_->registerEventHandler(&events_, XConnectionNumber(display_));
        // With a 10 ms period, the 100 ms pump in SetUp() allows about ten ticks. The test asks
        // only for more than three, to leave room for a busy machine.
        runLoop_->registerTimer(&timer_, 10);
        return kResultOk;
    }

    // Undoes attached() and may be called repeatedly, because each pointer is nulled once its
    // resource is released.
    tresult PLUGIN_API removed() override
    {
        if (runLoop_ != nullptr) {
            // The handlers are withdrawn before the connection closes. Otherwise the loop would go
            // on watching a descriptor that is closed or already reused.
            runLoop_->unregisterEventHandler(&events_);
            runLoop_->unregisterTimer(&timer_);
            runLoop_->release();
            runLoop_ = nullptr;
        }
        if (display_ != nullptr) {
            // The popup is a child of the root window, so destroying child_ would not take it
            // along. It also has to go while the connection is still open.
            closePopup();
            XDestroyWindow(display_, child_);
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) override
    {
        *size = size_;
        return kResultOk;
    }
    tresult PLUGIN_API onSize(ViewRect* newSize) override
    {
        // The size is stored even when the view is not attached, so getSize() and a later
        // attached() use it.
        size_ = *newSize;
        if (display_ != nullptr) {
            XResizeWindow(display_, child_, static_cast<unsigned>(size_.getWidth()),
                          static_cast<unsigned>(size_.getHeight()));
            // Xlib buffers requests. Without the flush the resize could sit in this process until
            // some later call sent it.
            XFlush(display_);
        }
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override
    {
        // Kept as a plain pointer without a reference, so the frame has to outlive its use here or
        // be replaced by another setFrame() call.
        frame_ = frame;
        return kResultOk;
    }
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultOk; }

    void readEvents()
    {
        // Drains the whole queue in one call. Events that Xlib has already read from the socket no
        // longer make it readable, so one left behind could wait until new data arrives.
        while (display_ != nullptr && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ButtonPress && event.xbutton.window == child_) {
                presses.push_back(Press{event.xbutton.x, event.xbutton.y, event.xbutton.button});
                // The popup is placed in root coordinates because its parent is the root window.
                // With the host window at (10, 20), a click at (30, 40) opens it at (40, 60).
                if (event.xbutton.button == 3)
                    openPopup(event.xbutton.x_root, event.xbutton.y_root);
                if (event.xbutton.button == 2 && frame_ != nullptr) {
                    // Only a request: size_ stays as it is here and changes when onSize() is
                    // called with the new rectangle.
                    ViewRect smaller(0, 0, size_.getWidth() / 2, size_.getHeight() / 2);
                    frame_->resizeView(this, &smaller);
                }
            } else if (event.type == MotionNotify && event.xmotion.window == child_) {
                // Only the latest position is kept, so a drag over 110, 120 and 130 leaves 130.
                lastMotionX = event.xmotion.x;
            } else if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
                // The keyboard grab made in openPopup() directs the key to the child's connection.
                // With no popup open the call does nothing.
                closePopup();
            } else if (event.type == ClientMessage && event.xclient.message_type == xembed_) {
                const long* l = event.xclient.data.l;
                messages.push_back(Message{l[1], l[2], l[3], l[4]});
                // The embedder's window id comes in the first data field, l[3]. requestFocus()
                // needs it and does nothing until this message has been read.
                if (l[1] == XEmbedEmbedder::kEmbeddedNotify)
                    embedder_ = static_cast<Window>(l[3]);
            }
        }
    }

    void tick() { ++ticks; }

    // Asks the embedder (the window named in XEMBED_EMBEDDED_NOTIFY) for the focus.
    void requestFocus()
    {
        if (embedder_ == 0)
            return;
        // Zeroing the event leaves the time in l[0] at 0, which is CurrentTime, and the unused
        // data fields at 0.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = embedder_;
        event.xclient.message_type = xembed_;
        event.xclient.format = 32;
        event.xclient.data.l[1] = XEmbedEmbedder::kRequestFocus;
        // With an empty event mask the server delivers the message to the client that created the
        // embedder window, whatever events that client has selected.
        XSendEvent(display_, embedder_, False, NoEventMask, &event);
        XFlush(display_);
    }

    std::vector<Press> presses;
    std::vector<Message> messages;
    // -1 means that no motion has been seen yet.
    int lastMotionX = -1;
    int ticks = 0;
    EventForwarder events_{this};
    TimerForwarder timer_{this};

private:
    void openPopup(int x, int y)
    {
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving or decorating the popup, so the tests can expect the
        // exact position and size requested.
        attributes.override_redirect = True;
        attributes.background_pixel = kPopupFill;
        popup_ = XCreateWindow(display_, XDefaultRootWindow(display_), x, y, 80, 60, 0, CopyFromParent, InputOutput,
                               nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, popup_);
        // Keys go to the popup while it is open, as a menu takes them.
        XGrabKeyboard(display_, child_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XFlush(display_);
    }
    // Releases the keyboard and destroys the window. Clearing popup_ makes a second call, such as
    // removed() after Escape, return at once.
    void closePopup()
    {
        if (popup_ == 0)
            return;
        XUngrabKeyboard(display_, CurrentTime);
        XDestroyWindow(display_, popup_);
        XFlush(display_);
        popup_ = 0;
    }

    // Starts at one for the creator. The tests hand that reference to owned(), which takes it over
    // without adding another.
    std::atomic<uint32> refs_{1};
    bool xembedInfo_;
    Atom xembed_ = 0;
    Window embedder_ = 0;
    ViewRect size_{0, 0, kWidth, kHeight};
    IPlugFrame* frame_ = nullptr;
    Linux::IRunLoop* runLoop_ = nullptr;
    Display* display_ = nullptr;
    Window child_ = 0;
    Window popup_ = 0;
};

void PLUGIN_API EventForwarder::onFDIsSet(Linux::FileDescriptor)
{
    owner_->readEvents();
}

void PLUGIN_API TimerForwarder::onTimer()
{
    owner_->tick();
}

// Splits 0xRRGGBB into bytes, each cast keeping the low 8 bits: 0x20a040 gives red 0x20, green
// 0xa0 and blue 0x40.
Rgb rgb(unsigned long value)
{
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
}

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores.
std::string embeddingName(Embedding embedding)
{
    return embedding == Embedding::kXEmbed ? "XEmbed" : "Plain";
}

// Every case of the host with the view embedded either way.
class EditorHostKit : public ::testing::TestWithParam<Embedding> {
protected:
    void SetUp() override
    {
        view = new StandInView();
        viewRef = owned(static_cast<IPlugView*>(view));
        host = EditorHost::create(nullptr, GetParam());
        std::string error;
        ASSERT_TRUE(host->open(viewRef, error, 10, 20)) << error;
        // Drops the fixture's reference, so that closing the host can release the last one and
        // destroy the view.
        viewRef = nullptr;
        // Gives the view time to appear and its timer time to tick. Tests that capture the window
        // or read the tick count right away depend on it.
        host->pump(100ms);
    }
    void TearDown() override
    {
        // This also runs after a test that has closed the host itself, so close() has to accept a
        // second call.
        host->close();
        host = nullptr;
    }

    StandInView* view = nullptr; // owned by the host while open
    IPtr<IPlugView> viewRef;
    IPtr<EditorHost> host;
};

} // namespace

TEST_P(EditorHostKit, EmbedsTheViewAndShowsWhatItPaints)
{
    const ScreenRect where = host->window()->geometry();
    EXPECT_EQ(where.x, 10);
    EXPECT_EQ(where.y, 20);
    EXPECT_EQ(where.width, kWidth);
    EXPECT_EQ(where.height, kHeight);
    EXPECT_EQ(host->window()->childCount(), 1);
    EXPECT_EQ(host->attachResult(), kResultOk);

    const RgbImage shot = host->window()->capture();
    ASSERT_EQ(shot.width(), kWidth);
    ASSERT_EQ(shot.height(), kHeight);
    // Opposite corners in the fill colour and a single colour overall show that the child covers
    // the whole host window.
    EXPECT_EQ(shot.pixel(0, 0), rgb(kFill));
    EXPECT_EQ(shot.pixel(kWidth - 1, kHeight - 1), rgb(kFill));
    EXPECT_EQ(shot.distinctColours(), 1u);

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "editor-host-kit.png";
    std::string error;
    ASSERT_TRUE(shot.crop(PixelRect{10, 10, 30, 20}).writePng(file, error)) << error;
    // The signature, header and end chunk of a PNG already take 8 + 25 + 12 = 45 bytes, so a file
    // above 50 holds more than an empty frame.
    EXPECT_GT(std::filesystem::file_size(file), 50u);
    std::filesystem::remove(file);
}

TEST_P(EditorHostKit, RunsTheViewsTimerAndEventHandlerOnlyWhilePumped)
{
    EXPECT_EQ(host->runLoop().eventHandlerCount(), 1u);
    EXPECT_EQ(host->runLoop().timerCount(), 1u);
    const int before = view->ticks;
    EXPECT_GT(before, 3); // 100 ms at 10 ms
    // Input is sent through the window here, not through the host, because the host's own input
    // calls also run the loop. The events must stay unread until the pump below.
    host->window()->movePointer(50, 60);
    host->window()->pressButton(1);
    host->window()->releaseButton(1);
    EXPECT_TRUE(view->presses.empty()) << "the view got events without the host pumping";
    EXPECT_EQ(view->ticks, before);

    host->pump(60ms);
    ASSERT_EQ(view->presses.size(), 1u);
    EXPECT_EQ(view->presses[0].x, 50);
    EXPECT_EQ(view->presses[0].y, 60);
    EXPECT_EQ(view->presses[0].button, 1u);
    // 60 ms at 10 ms allows about six ticks. Asking for three tolerates late ones.
    EXPECT_GE(view->ticks, before + 3);
    // The run loop holds a reference to each registration until it is withdrawn.
    EXPECT_EQ(view->events_.references(), 2u);

    host->close();
    EXPECT_EQ(host->runLoop().eventHandlerCount(), 0u);
    EXPECT_EQ(host->runLoop().timerCount(), 0u);
    EXPECT_EQ(host->window(), nullptr);
}

TEST_P(EditorHostKit, SynthesizedInputReachesTheViewAtThePositionsGiven)
{
    host->movePointer(100, 40);
    host->pressButton(1);
    for (int x = 110; x <= 130; x += 10)
        host->movePointer(x, 40);
    host->releaseButton(1);
    ASSERT_EQ(view->presses.size(), 1u);
    EXPECT_EQ(view->presses[0].x, 100);
    EXPECT_EQ(view->lastMotionX, 130);
}

TEST_P(EditorHostKit, SeesPopupsTheViewOpensAndCloses)
{
    EXPECT_TRUE(host->window()->popupWindows().empty());
    host->movePointer(30, 40);
    host->pressButton(3);
    host->releaseButton(3);
    const auto popups = host->window()->popupWindows();
    ASSERT_EQ(popups.size(), 1u);
    // Popup positions are relative to the screen: the window's offset of (10, 20) plus the click
    // at (30, 40).
    EXPECT_EQ(popups[0].x, 10 + 30);
    EXPECT_EQ(popups[0].y, 20 + 40);
    EXPECT_EQ(popups[0].width, 80);
    EXPECT_EQ(popups[0].height, 60);
    // The screen capture shows what is on top, the popup included.
    EXPECT_EQ(host->window()->capture().pixel(35, 45), rgb(kPopupFill));

    host->typeKey(XK_Escape);
    EXPECT_TRUE(host->window()->popupWindows().empty());
}

TEST_P(EditorHostKit, ResizesTheWindowWhenTheViewAsks)
{
    host->movePointer(30, 40);
    host->pressButton(2);
    host->releaseButton(2);
    host->pump(50ms);
    ASSERT_EQ(host->resizeRequests().size(), 1u);
    // The whole round trip is checked: the rectangle requested, the view's answer to onSize(), the
    // host window, and the size the view now reports.
    EXPECT_EQ(host->resizeRequests()[0].rect.getWidth(), kWidth / 2);
    EXPECT_EQ(host->resizeRequests()[0].rect.getHeight(), kHeight / 2);
    EXPECT_EQ(host->resizeRequests()[0].onSizeResult, kResultOk);
    const ScreenRect where = host->window()->geometry();
    EXPECT_EQ(where.width, kWidth / 2);
    EXPECT_EQ(where.height, kHeight / 2);
    ViewRect size;
    host->view()->getSize(&size);
    EXPECT_EQ(size.getWidth(), kWidth / 2);
    // Another view's request is refused.
    StandInView other;
    ViewRect any(0, 0, 10, 10);
    EXPECT_EQ(host->resizeView(&other, &any), kInvalidArgument);
}

INSTANTIATE_TEST_SUITE_P(Embeddings, EditorHostKit, ::testing::Values(Embedding::kPlain, Embedding::kXEmbed),
                         [](const auto& test) { return embeddingName(test.param); });

TEST(EditorHostXEmbed, TellsTheViewItIsEmbeddedActiveAndFocusedAndGrantsItsFocusRequests)
{
    auto* view = new StandInView();
    auto host = EditorHost::create(nullptr, Embedding::kXEmbed);
    std::string error;
    ASSERT_TRUE(host->open(owned(static_cast<IPlugView*>(view)), error)) << error;
    host->pump(50ms);
    // Window ids travel as long in the message data, so the id is converted to compare with what
    // the view recorded.
    const auto embedder = static_cast<long>(host->window()->id());
    using M = StandInView::Message;
    // The order counts as well as the content, since the lists are compared element by element:
    // embedded first, then active, then focused.
    EXPECT_EQ(view->messages, (std::vector<M>{M{XEmbedEmbedder::kEmbeddedNotify, 0, embedder, 0},
                                              M{XEmbedEmbedder::kWindowActivate, 0, 0, 0},
                                              M{XEmbedEmbedder::kFocusIn, XEmbedEmbedder::kFocusCurrent, 0, 0}}));
    ASSERT_NE(host->xembed(), nullptr);
    EXPECT_NE(host->xembed()->client(), 0u);
    EXPECT_EQ(host->xembed()->clientFlags(), XEmbedEmbedder::kMappedFlag);
    EXPECT_TRUE(host->xembed()->clientViewable());

    // Emptied so that the second comparison sees only what the calls below cause.
    view->messages.clear();
    host->xembed()->setFocus(false);
    host->xembed()->setWindowActive(false);
    // Sent after the focus was taken away, so the closing focus-in in the list below can only be
    // the answer to this request.
    view->requestFocus();
    host->pump(50ms);
    EXPECT_EQ(host->xembed()->focusRequests(), 1);
    EXPECT_EQ(view->messages, (std::vector<M>{M{XEmbedEmbedder::kFocusOut, 0, 0, 0},
                                              M{XEmbedEmbedder::kWindowDeactivate, 0, 0, 0},
                                              M{XEmbedEmbedder::kFocusIn, XEmbedEmbedder::kFocusCurrent, 0, 0}}));
    host->close();
}

// A view whose window does not carry _XEMBED_INFO is given up, as hosts that
// embed by the protocol do; the plain host shows it.
TEST(EditorHostXEmbed, GivesUpAViewWithoutXEmbedInfo)
{
    auto host = EditorHost::create(nullptr, Embedding::kXEmbed);
    std::string error;
    // The view's only reference is passed in, so the test keeps no pointer to it and judges the
    // failed opening by the host's state.
    EXPECT_FALSE(host->open(owned(static_cast<IPlugView*>(new StandInView(false))), error));
    EXPECT_NE(error.find("_XEMBED_INFO"), std::string::npos) << error;
    EXPECT_FALSE(host->isOpen());
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_EQ(host->xembed(), nullptr);
    // The view was removed: its registrations are withdrawn.
    EXPECT_EQ(host->runLoop().eventHandlerCount(), 0u);
    EXPECT_EQ(host->runLoop().timerCount(), 0u);

    // Created without arguments, the host embeds the plain way and does not insist on the
    // property.
    auto plain = EditorHost::create();
    EXPECT_TRUE(plain->open(owned(static_cast<IPlugView*>(new StandInView(false))), error)) << error;
    plain->close();
}

TEST(EditorHostRunLoop, HandlersMayUnregisterFromInsideTheirCallback)
{
    // Lives on the stack, so addRef() and release() return fixed numbers and nothing is deleted
    // when the loop lets go of it.
    struct SelfRemovingTimer : Linux::ITimerHandler {
        HostRunLoop* loop = nullptr;
        int calls = 0;
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 2; }
        uint32 PLUGIN_API release() override { return 1; }
        void PLUGIN_API onTimer() override
        {
            ++calls;
            // Changes the loop's list of timers while the loop is dispatching from it, which is
            // the situation under test.
            loop->unregisterTimer(this);
        }
    };
    HostRunLoop loop;
    SelfRemovingTimer once;
    SelfRemovingTimer other;
    once.loop = &loop;
    other.loop = &loop;
    // A period of 0 is accepted and is due at once. The second timer shows that removing one
    // during dispatch does not lose the other.
    ASSERT_EQ(loop.registerTimer(&once, 0), kResultOk);
    ASSERT_EQ(loop.registerTimer(&other, 5), kResultOk);
    // 40 ms would let the 5 ms timer fire about eight times, so a count of exactly one proves that
    // the withdrawal took effect.
    loop.pump(40ms);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(loop.timerCount(), 0u);
    // Withdrawing a timer that is no longer registered is reported as kResultFalse and does no
    // harm.
    EXPECT_EQ(loop.unregisterTimer(&once), kResultFalse);
    EXPECT_EQ(loop.registerTimer(nullptr, 5), kInvalidArgument);
}
