#pragma once

#include "HostRunLoop.h"
#include "HostWindow.h"
#include "XEmbedEmbedder.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ambrel::host {

// The host side of one plug-in editor on X11: the top-level window the view is
// embedded in, and the IPlugFrame the view talks to. The frame answers
// queryInterface for Steinberg::Linux::IRunLoop as well (that is how a plug-in
// finds the host's run loop) and forwards those calls to a HostRunLoop, which
// several editor hosts may share as in a real host.
//
// resizeView resizes the window, then calls the view's onSize with the same
// rectangle, and records the request. Nothing happens behind the caller's back:
// the editor only sees events and timers while pump() runs, and every input
// call pumps for inputPause() afterwards.
//
// The host owns the view from open() to close(), and outlives it: close()
// calls removed() and drops the view, normally the last reference. The host
// itself is reference counted (the view may hold it) and starts with one
// reference for its creator.
//
// It embeds in one of two ways: kPlain hands the view its window in attached()
// and leaves the rest to the view; kXEmbed then also follows the XEmbed
// protocol as hosts that embed by it do (see XEmbedEmbedder), and open() fails
// as theirs does when the view's window does not take part.
class EditorHost final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
public:
    enum class Embedding { kPlain, kXEmbed };

    // A host with a run loop of its own when runLoop is null.
    static Steinberg::IPtr<EditorHost> create(std::shared_ptr<HostRunLoop> runLoop = nullptr,
                                              Embedding embedding = Embedding::kPlain);

    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // Opens the view as a host does: checks that it supports "X11EmbedWindowID",
    // asks its size, creates a window of that size at (x, y) on the screen, then
    // setFrame(this) and attached(window id, "X11EmbedWindowID"). On failure
    // answers false with a one-line reason in error; the view is dropped. In
    // the kXEmbed mode the view is embedded by the protocol after attached();
    // if that fails the view is removed() and dropped.
    bool open(Steinberg::IPtr<Steinberg::IPlugView> view, std::string& error, int x = 0, int y = 0);
    // removed(), then drops the view, then destroys the window. Does nothing
    // when no view is open.
    void close();
    bool isOpen() const { return view_ != nullptr; }

    Steinberg::IPlugView* view() const { return view_.get(); }
    // The window while a view is open, else null.
    HostWindow* window() const { return window_.get(); }
    Embedding embedding() const { return embedding_; }
    // The protocol's embedder while a view is open in the kXEmbed mode, else null.
    XEmbedEmbedder* xembed() const { return embedder_.get(); }
    HostRunLoop& runLoop() const { return *runLoop_; }
    // The result of attached() in the last open().
    Steinberg::tresult attachResult() const { return attachResult_; }

    // Every resizeView call the view made, in order.
    struct ResizeRequest {
        Steinberg::ViewRect rect;
        Steinberg::tresult onSizeResult = Steinberg::kResultFalse;
    };
    const std::vector<ResizeRequest>& resizeRequests() const { return resizeRequests_; }

    // Runs the run loop for this long, draining the host window's connection too.
    void pump(std::chrono::milliseconds duration);

    // Synthesized input on the open window (positions relative to its top-left
    // corner; buttons 1 left, 3 right), each followed by pump(inputPause()).
    void movePointer(int x, int y);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void typeKey(unsigned long keysym);
    void pressKey(unsigned long keysym);
    void releaseKey(unsigned long keysym);
    void typeText(const std::string& text);
    std::chrono::milliseconds inputPause() const { return inputPause_; }
    void setInputPause(std::chrono::milliseconds pause) { inputPause_ = pause; }

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    // Linux::IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // FUnknown, shared by both interfaces
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    EditorHost(std::shared_ptr<HostRunLoop> runLoop, Embedding embedding);
    ~EditorHost();

    void closeWindow();

    std::atomic<Steinberg::uint32> refCount_{1};
    std::shared_ptr<HostRunLoop> runLoop_;
    Embedding embedding_;
    std::unique_ptr<HostWindow> window_;
    std::unique_ptr<XEmbedEmbedder> embedder_;
    int windowWatch_ = 0;
    Steinberg::IPtr<Steinberg::IPlugView> view_;
    Steinberg::tresult attachResult_ = Steinberg::kNotInitialized;
    std::vector<ResizeRequest> resizeRequests_;
    std::chrono::milliseconds inputPause_{30};
};

} // namespace ambrel::host
