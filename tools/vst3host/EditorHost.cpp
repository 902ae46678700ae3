/*
 * Plays the host for one editor view: it builds the window, attaches the view to it and takes both
 * down again in reverse. open() undoes whatever it had set up when a step fails, so isOpen() is
 * true only after success. Window events reach the view's surroundings through a watch on the run
 * loop, which also serves the view's own handlers and timers. All of this advances only while the
 * loop is pumped, so the input calls send an event and then pump.
 */
#include "EditorHost.h"

#include <cstdint>

namespace ambrel::host {

using namespace Steinberg;

IPtr<EditorHost> EditorHost::create(std::shared_ptr<HostRunLoop> runLoop, Embedding embedding)
{
    if (!runLoop)
        runLoop = std::make_shared<HostRunLoop>();
    // owned() takes over the reference that refCount_ starts with, without adding another.
    return owned(new EditorHost(std::move(runLoop), embedding));
}

EditorHost::EditorHost(std::shared_ptr<HostRunLoop> runLoop, Embedding embedding)
    : runLoop_(std::move(runLoop)), embedding_(embedding)
{
}

EditorHost::~EditorHost()
{
    close();
}

bool EditorHost::open(IPtr<IPlugView> view, std::string& error, int x, int y)
{
    if (isOpen()) {
        error = "the host already shows a view";
        return false;
    }
    if (!view) {
        error = "no view to open";
        return false;
    }
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        error = "the view does not support X11EmbedWindowID";
        return false;
    }
    ViewRect size;
    // An empty rectangle is refused too, so the window is created at least 1 by 1.
    if (view->getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0) {
        error = "the view gave no size";
        return false;
    }
    window_ = HostWindow::open(x, y, size.getWidth(), size.getHeight(), "editor host", error);
    if (!window_)
        return false;
    if (embedding_ == Embedding::kXEmbed) {
        embedder_ = XEmbedEmbedder::create(*window_, error);
        if (!embedder_) {
            closeWindow();
            return false;
        }
        window_->setEventHandler([this](const _XEvent& event) {
            if (embedder_)
                embedder_->handleEvent(event);
        });
    }
    // The watch and the handler above capture this, so closeWindow() has to end both before the
    // host goes away.
    windowWatch_ = runLoop_->watch(window_->connectionFd(), [this] {
        if (window_)
            window_->processEvents();
    });

    // Set before the view is called: resizeView() accepts only view_, so a request made inside
    // setFrame() or attached() would otherwise be refused.
    view_ = view;
    if (view_->setFrame(this) != kResultOk) {
        error = "setFrame failed";
        view_ = nullptr;
        closeWindow();
        return false;
    }
    // The window id travels in the pointer argument, as the platform type says.
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_->id()));
    attachResult_ = view_->attached(parent, kPlatformTypeX11EmbedWindowID);
    // The view was never attached, so removed() is not called; clearing the frame stops it from
    // keeping a pointer to this host.
    if (attachResult_ != kResultOk) {
        error = "attached failed";
        view_->setFrame(nullptr);
        view_ = nullptr;
        closeWindow();
        return false;
    }
    // The callback runs the loop in 10 ms steps so the view can respond during embedding. The view
    // is attached by now, so failure goes through close(), which calls removed().
    if (embedder_ && !embedder_->embed([this] { runLoop_->pump(std::chrono::milliseconds(10)); },
                                       std::chrono::seconds(2), error)) {
        close();
        return false;
    }
    return true;
}

void EditorHost::close()
{
    // removed() comes while the parent window still exists, because the view's own window lives
    // inside it.
    if (view_) {
        view_->removed();
        view_ = nullptr;
    }
    closeWindow();
}

void EditorHost::closeWindow()
{
    // 0 means no watch. The order matters: the loop must drop the descriptor before its connection
    // closes, and the embedder was created on the window, so it goes first.
    if (windowWatch_ != 0) {
        runLoop_->unwatch(windowWatch_);
        windowWatch_ = 0;
    }
    embedder_.reset();
    window_.reset();
}

void EditorHost::pump(std::chrono::milliseconds duration)
{
    runLoop_->pump(duration);
    // Xlib may already have read events into its own queue, where the descriptor no longer signals
    // them, so the queue is drained once more. The window is tested afresh because a callback in
    // the loop may have closed it.
    if (window_)
        window_->processEvents();
}

void EditorHost::movePointer(int x, int y)
{
    if (!window_)
        return;
    window_->movePointer(x, y);
    pump(inputPause_);
}

void EditorHost::pressButton(unsigned button)
{
    if (!window_)
        return;
    window_->pressButton(button);
    pump(inputPause_);
}

void EditorHost::releaseButton(unsigned button)
{
    if (!window_)
        return;
    window_->releaseButton(button);
    pump(inputPause_);
}

void EditorHost::typeKey(unsigned long keysym)
{
    if (!window_)
        return;
    window_->typeKey(keysym);
    pump(inputPause_);
}

void EditorHost::pressKey(unsigned long keysym)
{
    if (!window_)
        return;
    window_->pressKey(keysym);
    pump(inputPause_);
}

void EditorHost::releaseKey(unsigned long keysym)
{
    if (!window_)
        return;
    window_->releaseKey(keysym);
    pump(inputPause_);
}

void EditorHost::typeText(const std::string& text)
{
    if (!window_)
        return;
    window_->typeText(text);
    // One pause follows the whole text, not each character.
    pump(inputPause_);
}

tresult PLUGIN_API EditorHost::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr || view != view_.get())
        return kInvalidArgument;
    // The rectangle is copied before onSize() receives the caller's pointer, so the record keeps
    // what was asked for even if the view changes it.
    ResizeRequest request{*newSize, kResultFalse};
    if (window_)
        window_->resize(newSize->getWidth(), newSize->getHeight());
    request.onSizeResult = view->onSize(newSize);
    // Recorded after onSize() returns, so a request nested inside that call lands ahead of this
    // one. The answer is kResultTrue even when onSize() fails; that result is only in the record.
    resizeRequests_.push_back(request);
    return kResultTrue;
}

tresult PLUGIN_API EditorHost::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return runLoop_->registerEventHandler(handler, fd);
}

tresult PLUGIN_API EditorHost::unregisterEventHandler(Linux::IEventHandler* handler)
{
    return runLoop_->unregisterEventHandler(handler);
}

tresult PLUGIN_API EditorHost::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return runLoop_->registerTimer(handler, milliseconds);
}

tresult PLUGIN_API EditorHost::unregisterTimer(Linux::ITimerHandler* handler)
{
    return runLoop_->unregisterTimer(handler);
}

tresult PLUGIN_API EditorHost::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // Both bases derive from FUnknown, so a direct cast would be ambiguous; going through
    // IPlugFrame gives the same FUnknown pointer every time.
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        addRef();
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API EditorHost::addRef()
{
    return ++refCount_;
}

uint32 PLUGIN_API EditorHost::release()
{
    // The count is kept in a local because refCount_ no longer exists after the delete.
    const uint32 left = --refCount_;
    if (left == 0)
        delete this;
    return left;
}

} // namespace ambrel::host
