#pragma once

#include "Module.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::host {

// One plug-in as a host sees it: the audio processor component of one class and
// its edit controller, both initialised with the module's host context, connected
// to each other when both offer IConnectionPoint, and the controller given the
// component's state. Destruction stops processing if needed, disconnects,
// terminates both and releases them; the module stays loaded until then.
class PluginInstance {
public:
    // className names an "Audio Module Class" of the module's factory. On failure
    // answers nullptr and sets error to one line saying why.
    static std::unique_ptr<PluginInstance> create(std::shared_ptr<Module> module, std::string_view className,
                                                  std::string& error);

    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Steinberg::Vst::IComponent& component() const { return *component_; }
    Steinberg::Vst::IAudioProcessor& processor() const { return *processor_; }
    Steinberg::Vst::IEditController& controller() const { return *controller_; }
    const ClassInfo& classInfo() const { return classInfo_; }
    const Module& module() const { return *module_; }
    // True when the component and the controller were connected through IConnectionPoint.
    bool isConnected() const { return connected_; }

    // The component's getState as bytes.
    Steinberg::tresult getComponentState(std::vector<std::uint8_t>& bytes) const;
    // The component's setState with these bytes, then (only if that answered
    // kResultOk) the controller's setComponentState with the same bytes. Answers
    // the first result that is not kResultOk, else kResultOk.
    Steinberg::tresult setComponentState(std::span<const std::uint8_t> bytes);
    // Hands the component's current state to the controller (getState, then setComponentState).
    Steinberg::tresult syncControllerState();

    // setupProcessing, a stereo bus arrangement, activation of the audio output
    // and event input buses, setActive(true) and setProcessing(true). On failure
    // undoes what was done, answers false and sets error.
    bool startProcessing(const Steinberg::Vst::ProcessSetup& setup, std::string& error);
    // setProcessing(false) and setActive(false); does nothing when not started.
    void stopProcessing();
    bool isProcessing() const { return active_; }

private:
    PluginInstance() = default;
    bool initialize(std::string_view className, std::string& error);

    std::shared_ptr<Module> module_;
    ClassInfo classInfo_;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection_;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection_;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool separateController_ = false;
    bool connected_ = false;
    bool active_ = false;
};

} // namespace ambrel::host
