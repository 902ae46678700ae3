// The plug-in's LV2 X11 UI: the editor of the VST 3 plug-in with editor,
// opened by its own edit controller inside the host's ui:parent window. The
// controller talks to the plug-in only through ports: an edit becomes the
// port's plain value through write_function (and ui:touch around a gesture),
// a port_event becomes setParamNormalized. The editor's X connection and
// repaint timer run from ui:idleInterface, which stands in for the run loop a
// VST 3 host offers; ui:resize learns the editor's size and every zoom change.

#include "lv2/Lv2Ids.h"
#include "lv2/Lv2Ports.h"

#include "editor/ControllerWithUI.h"
#include "editor/ui/Editor.h"
#include "editor/ui/Frame.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <lv2/ui/ui.h>

#include <poll.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace ambrel::lv2 {
namespace {

using namespace Steinberg;
using Steinberg::Vst::AmbrelSynth::ControllerWithUI;
using Steinberg::Vst::AmbrelSynth::ParamInfo;

// The controller reads its description, font and shaders from the LV2 bundle.
class BundleController final : public ControllerWithUI {
public:
    // The folder is the full resources path that the Ui constructor has put together.
    explicit BundleController(std::string folder) : resources(std::move(folder)) {}

protected:
    std::string resourcesDirectory() override { return resources; }

private:
    std::string resources;
};

// One object plays three roles that a VST 3 host would fill for the editor: it receives edits,
// frames the view and runs its timers and descriptors. It lives from instantiate() to cleanup().
class Ui final : public Vst::IComponentHandler, public IPlugFrame, public Linux::IRunLoop {
public:
    Ui(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
       const LV2_Feature* const* features);
    ~Ui();

    // On false the object may be half built; the destructor copes with that by testing view and
    // controller separately.
    bool open(LV2UI_Widget* widget);
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();

    // IComponentHandler: the editor's edits, as port values.
    tresult PLUGIN_API beginEdit(Vst::ParamID tag) override { return touch(tag, true); }
    tresult PLUGIN_API performEdit(Vst::ParamID tag, Vst::ParamValue normalized) override;
    tresult PLUGIN_API endEdit(Vst::ParamID tag) override { return touch(tag, false); }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    // IPlugFrame: a zoom change tells the host the new size.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    // Linux::IRunLoop, run from idle().
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    // The host's handle owns this object, not its reference count, so the count is a constant and
    // release() never deletes.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    using Clock = std::chrono::steady_clock;
    // The smart pointer holds a reference, so a registered handler stays alive until it is
    // unregistered and no copy of the entry remains.
    struct Handler {
        IPtr<Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        IPtr<Linux::ITimerHandler> handler;
        Clock::duration interval;
        Clock::time_point due;
    };

    tresult touch(Vst::ParamID tag, bool grabbed);
    void tellSize();

    std::string resources;
    LV2UI_Write_Function write;
    // Passed back unchanged as the first argument of every write call.
    LV2UI_Controller hostController;
    void* parent = nullptr;
    // Stays null when the host does not offer the feature; the same holds for touchFeature, and
    // each use tests for it.
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touchFeature = nullptr;
    BundleController* controller = nullptr;
    IPlugView* view = nullptr;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    // What this UI last wrote to each port, so that the host's echo of it does
    // not move the control under a drag.
    std::array<float, kPortCount> written{};
    // Tells a written 0.0 from nothing written: the values start as zeros, so without this flag a
    // first event of 0.0 would pass for an echo.
    std::array<bool, kPortCount> hasWritten{};
};

Ui::Ui(const char* bundlePath, LV2UI_Write_Function w, LV2UI_Controller c, const LV2_Feature* const* features)
    : resources(bundlePath), write(w), hostController(c) {
    // The path may come with or without its final slash; "/x/a.lv2" and "/x/a.lv2/" both give
    // "/x/a.lv2/resources".
    if (resources.empty() || resources.back() != '/') resources += '/';
    resources += "resources";
    // The list ends with a null pointer, and a null list counts as empty. Features without a match
    // here are ignored.
    for (; features && *features; ++features) {
        const char* uri = (*features)->URI;
        if (std::strcmp(uri, LV2_UI__parent) == 0) parent = (*features)->data;
        if (std::strcmp(uri, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>((*features)->data);
        if (std::strcmp(uri, LV2_UI__touch) == 0) touchFeature = static_cast<const LV2UI_Touch*>((*features)->data);
    }
}

Ui::~Ui() {
    // The view goes before the controller that created it. It is detached while its frame is still
    // set, so it can still reach the run loop to unregister its handlers.
    if (view) {
        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
    if (controller) {
        // Clears the controller's pointer to this object before the controller shuts down.
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
}

bool Ui::open(LV2UI_Widget* widget) {
    if (!parent) return false;
    controller = new BundleController(resources);
    if (controller->initialize(nullptr) != kResultOk) return false;
    controller->setComponentHandler(this);
    view = controller->createView(Vst::ViewType::kEditor);
    if (!view) return false;
    // The frame has to be set before attaching, because it is the view's way to the run loop,
    // through queryInterface().
    view->setFrame(this);
    if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) return false;
    // The host needs the X11 window id as its widget, which IPlugView does not offer, so the
    // concrete editor is asked for it.
    auto* editor = dynamic_cast<ambrel::ui::Editor*>(view);
    if (!editor || !editor->getFrame()) return false;
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(editor->getFrame()->getWindow()));
    tellSize();
    return true;
}

void Ui::tellSize() {
    ViewRect r{};
    // Without ui:resize, or if the view cannot give a size, the host is simply not told.
    if (resize && view && view->getSize(&r) == kResultOk) resize->ui_resize(resize->handle, r.getWidth(), r.getHeight());
}

tresult Ui::touch(Vst::ParamID tag, bool grabbed) {
    const ParamPort* port = portForTag(tag);
    if (!port) return kInvalidArgument;
    // Touch is optional: without the feature the gesture is still accepted, and the values travel
    // through performEdit() regardless.
    if (touchFeature) touchFeature->touch(touchFeature->handle, port->index, grabbed);
    return kResultOk;
}

tresult PLUGIN_API Ui::performEdit(Vst::ParamID tag, Vst::ParamValue normalized) {
    const ParamPort* port = portForTag(tag);
    if (!port) return kInvalidArgument;
    // The conversion the component's parameter cache makes of a host value.
    const ParamInfo& row = *port->row;
    // The port carries plain values, not the 0 to 1 range of the controller. A stepped parameter
    // is converted to its integer first and then sent as a whole float, such as 3.0.
    const float value = row.type == ParamInfo::kInt ? static_cast<float>(row.toPlainInt(normalized))
                                                    : row.toPlainFloat(normalized);
    // Recorded before the write, so that an echo is recognised even if the host delivers it from
    // inside the call.
    written[port->index] = value;
    hasWritten[port->index] = true;
    // Format 0 means a single float for a control port, which is why the size is that of a float.
    write(hostController, port->index, sizeof(float), 0, &value);
    return kResultOk;
}

void Ui::portEvent(uint32_t index, uint32_t size, uint32_t format, const void* buffer) {
    const ParamPort* port = portForIndex(index);
    // Anything but one plain float for a parameter port is ignored, including events that arrive
    // without a controller.
    if (!port || format != 0 || size != sizeof(float) || !controller) return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    // After a drag writes 0.5, an incoming 0.5 is dropped. An incoming 0.7 clears the mark and
    // moves the control, and a later 0.5 is then taken as a real change too.
    if (hasWritten[index] && written[index] == value) return;
    hasWritten[index] = false;
    uint32_t bits = 0;
    // The bits hold an int32 or a float depending on the row's type, so the casts below must
    // follow the same test. A value that cannot be converted leaves the control where it is.
    if (!plainBitsOfPortValue(*port, value, bits)) return;
    const ParamInfo& row = *port->row;
    const double normalized = row.type == ParamInfo::kInt ? row.toNormalized(std::bit_cast<int32_t>(bits))
                                                          : row.toNormalized(std::bit_cast<float>(bits));
    controller->setParamNormalized(port->tag, normalized);
}

int Ui::idle() {
    // The handlers may (un)register while they run: work on copies that hold them.
    const std::vector<Handler> ready = [&] {
        std::vector<Handler> out;
        for (const Handler& h : handlers) {
            // A timeout of zero only looks at the descriptor, so the host's UI thread never waits
            // here. Hang-up and error count as ready, so the handler gets to see a lost
            // connection.
            pollfd p{h.fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) out.push_back(h);
        }
        return out;
    }();
    for (const Handler& h : ready) h.handler->onFDIsSet(h.fd);
    // Read after the descriptor handlers have run, so the time they took counts towards the
    // timers.
    const auto now = Clock::now();
    std::vector<IPtr<Linux::ITimerHandler>> due;
    for (Timer& t : timers) {
        if (t.due > now) continue;
        // The next time is counted from now, not from the missed one: a 16 ms timer found 50 ms
        // late fires once, not three times in a row.
        t.due = now + t.interval;
        due.push_back(t.handler);
    }
    // Called only after the loop over timers has ended, since a callback that registers or
    // unregisters would invalidate its iterators.
    for (const auto& t : due) t->onTimer();
    // Zero tells the host to go on calling; a nonzero result would say that the UI has been
    // closed.
    return 0;
}

tresult PLUGIN_API Ui::resizeView(IPlugView* v, ViewRect* newSize) {
    if (!v || !newSize) return kInvalidArgument;
    // The host is asked first. If it refuses, the view keeps its size and the caller gets
    // kResultFalse; without ui:resize the view is resized directly.
    if (resize && resize->ui_resize(resize->handle, newSize->getWidth(), newSize->getHeight()) != 0)
        return kResultFalse;
    return v->onSize(newSize);
}

tresult PLUGIN_API Ui::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (!handler) return kInvalidArgument;
    handlers.push_back({IPtr<Linux::IEventHandler>(handler), fd});
    return kResultOk;
}

tresult PLUGIN_API Ui::unregisterEventHandler(Linux::IEventHandler* handler) {
    // Removes every entry of this handler, whichever descriptors it was registered for. An unknown
    // handler is not an error.
    std::erase_if(handlers, [&](const Handler& h) { return h.handler.get() == handler; });
    return kResultOk;
}

tresult PLUGIN_API Ui::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    // An interval of 0 is raised to 1 ms, so the due time always moves forward. The first call
    // comes one full interval after registration, and no sooner than the host's next idle call.
    const auto interval = std::chrono::milliseconds(milliseconds ? milliseconds : 1);
    timers.push_back({IPtr<Linux::ITimerHandler>(handler), interval, Clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API Ui::unregisterTimer(Linux::ITimerHandler* handler) {
    std::erase_if(timers, [&](const Timer& t) { return t.handler.get() == handler; });
    return kResultOk;
}

tresult PLUGIN_API Ui::queryInterface(const TUID iid, void** obj) {
    // FUnknown is a base of all three interfaces, so one must be chosen to answer for it. The
    // casts matter because each base has its own address within the object.
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid)) {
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

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    // Refuses another plug-in's URI and missing essentials before anything is built. Features may
    // be null; the constructor allows for that.
    if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0 || !bundlePath || !write || !widget) return nullptr;
    // The host calls through a C interface, so no exception may leave these callbacks; here a
    // failure becomes a null handle.
    try {
        auto* ui = new Ui(bundlePath, write, controller, features);
        // From here the host owns the object through the handle and gives it back to cleanup().
        if (ui->open(widget)) return ui;
        delete ui;
    } catch (...) {
    }
    return nullptr;
}

void cleanup(LV2UI_Handle h) { delete static_cast<Ui*>(h); }

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    try {
        static_cast<Ui*>(h)->portEvent(port, size, format, buffer);
    } catch (...) {
    }
}

int idle(LV2UI_Handle h) {
    try {
        return static_cast<Ui*>(h)->idle();
    } catch (...) {
        // An exception in a handler ends this pass only; the host keeps calling.
        return 0;
    }
}

const void* extensionData(const char* uri) {
    // Static because the host keeps the pointer after this call returns.
    static const LV2UI_Idle_Interface idleInterface{idle};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    return nullptr;
}

// The order is fixed by the LV2 struct: URI, instantiate, cleanup, port event, extension data.
const LV2UI_Descriptor descriptor{kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace ambrel::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    // Hosts count the index up from 0 until they get null, so this announces exactly one UI.
    return index == 0 ? &ambrel::lv2::descriptor : nullptr;
}
