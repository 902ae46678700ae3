#pragma once

#include "vst3host/HostRunLoop.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>

#include <functional>
#include <memory>
#include <string>

struct _XDisplay;

namespace ambrel::standalone {

// The application's main window: a top-level X11 window titled
// "Ambrel Synth", sized to the editor, into which the editor's view embeds
// itself. It is the view's IPlugFrame (a zoom change resizes the window) and
// hands the view the application's run loop (IRunLoop). Closing the window
// from the window manager calls onClose; the window stays until close().
class EditorWindow final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
public:
    // On failure (no X display, a view that does not embed in X11) answers
    // null with a one-line reason.
    static std::unique_ptr<EditorWindow> open(Steinberg::IPtr<Steinberg::IPlugView> view, host::HostRunLoop& loop,
                                              std::function<void()> onClose, std::string& error);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // Detaches the view and destroys the window.
    void close();
    unsigned long windowId() const { return window_; }

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    // Linux::IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;
    // FUnknown: the window is owned by the application, not reference counted.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    EditorWindow(host::HostRunLoop& loop, std::function<void()> onClose)
        : loop_(loop), onClose_(std::move(onClose))
    {
    }
    void setFixedSize(int width, int height);
    void processEvents();

    host::HostRunLoop& loop_;
    std::function<void()> onClose_;
    Steinberg::IPtr<Steinberg::IPlugView> view_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long deleteAtom_ = 0;
    int watch_ = 0;
};

} // namespace ambrel::standalone
