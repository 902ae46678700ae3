/*
 * Brings a VST 3 component and its edit controller to life, moves state between them and switches
 * processing on and off. create runs initialize, which acquires the objects step by step and
 * records each completed step in a flag. The destructor reads those flags, so it can also take
 * down an instance whose initialization stopped halfway. State travels as bytes through memory
 * streams, and active_ guards the pair startProcessing and stopProcessing.
 */
#include "PluginInstance.h"

#include <public.sdk/source/common/memorystream.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <limits>

namespace ambrel::host {

using Steinberg::FUnknownPtr;
using Steinberg::IPtr;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;
namespace Vst = Steinberg::Vst;

namespace {

// Gives a stream ready for reading from its start; an empty span gives an empty stream. The size
// is narrowed to int32, so the caller must keep it within that range.
IPtr<Steinberg::MemoryStream> streamWith(std::span<const std::uint8_t> bytes)
{
    IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
    if (!bytes.empty()) {
        Steinberg::int32 written = 0;
        // The stream copies; its write takes a non-const pointer.
        stream->write(const_cast<std::uint8_t*>(bytes.data()), static_cast<Steinberg::int32>(bytes.size()),
                      &written);
    }
    // Writing leaves the position at the end, where a reader would find no data.
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return stream;
}

// kResultTrue has the same value as kResultOk and so prints as kResultOk. A code without a case is
// shown as its number.
std::string resultText(tresult result)
{
    switch (result) {
    case Steinberg::kResultOk: return "kResultOk";
    case Steinberg::kResultFalse: return "kResultFalse";
    case Steinberg::kNotImplemented: return "kNotImplemented";
    case Steinberg::kInvalidArgument: return "kInvalidArgument";
    case Steinberg::kNoInterface: return "kNoInterface";
    case Steinberg::kInternalError: return "kInternalError";
    case Steinberg::kNotInitialized: return "kNotInitialized";
    case Steinberg::kOutOfMemory: return "kOutOfMemory";
    default: return "result " + std::to_string(result);
    }
}

} // namespace

std::unique_ptr<PluginInstance> PluginInstance::create(std::shared_ptr<Module> module, std::string_view className,
                                                       std::string& error)
{
    if (!module) {
        error = "no module";
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<PluginInstance> instance(new PluginInstance());
    instance->module_ = std::move(module);
    // On failure the unique_ptr destroys the partly built instance, and the destructor undoes just
    // the steps that were flagged.
    if (!instance->initialize(className, error))
        return nullptr;
    return instance;
}

bool PluginInstance::initialize(std::string_view className, std::string& error)
{
    const ClassInfo* info = module_->findClass(className, kVstAudioEffectClass);
    if (info == nullptr) {
        // Lists the names that would have worked, for example "A", "B", leaving out classes of
        // other categories such as controllers.
        std::string available;
        for (const ClassInfo& candidate : module_->classes()) {
            if (candidate.category == kVstAudioEffectClass)
                available += (available.empty() ? "\"" : ", \"") + candidate.name + "\"";
        }
        error = "no audio module class \"" + std::string(className) + "\" (available: " +
                (available.empty() ? "none" : available) + ")";
        return false;
    }
    classInfo_ = *info;
    const std::string quotedName = "\"" + classInfo_.name + "\"";

    Steinberg::IPluginFactory& factory = module_->factory();
    Steinberg::FUnknown* host = &module_->hostContext();
    void* object = nullptr;
    if (factory.createInstance(classInfo_.cid.toTUID(), Vst::IComponent::iid, &object) != kResultOk ||
        object == nullptr) {
        error = "the factory cannot create the component " + quotedName;
        return false;
    }
    // createInstance hands over a reference, which owned adopts without adding another.
    component_ = Steinberg::owned(static_cast<Vst::IComponent*>(object));
    if (tresult result = component_->initialize(host); result != kResultOk) {
        error = "the component " + quotedName + " failed to initialize (" + resultText(result) + ")";
        return false;
    }
    // Set only after success, because terminate must not be called on a component that failed to
    // initialize.
    componentInitialized_ = true;

    // Queries the component for a second interface; processor_ holds its own reference, to be
    // dropped as well.
    processor_ = FUnknownPtr<Vst::IAudioProcessor>(component_);
    if (!processor_) {
        error = "the component " + quotedName + " is not an audio processor";
        return false;
    }

    Steinberg::TUID controllerId{};
    // Cleared so that the component's pointer cannot pass for a controller in the test below.
    object = nullptr;
    // A controller of its own class is tried first. If the component names none, or the factory
    // cannot create it, the component itself is asked for IEditController.
    if (component_->getControllerClassId(controllerId) == kResultOk &&
        factory.createInstance(controllerId, Vst::IEditController::iid, &object) == kResultOk && object != nullptr) {
        controller_ = Steinberg::owned(static_cast<Vst::IEditController*>(object));
        separateController_ = true;
        if (tresult result = controller_->initialize(host); result != kResultOk) {
            error = "the controller of " + quotedName + " failed to initialize (" + resultText(result) + ")";
            return false;
        }
        controllerInitialized_ = true;
    } else {
        // Here the controller belongs to the component, which is already initialized.
        // controllerInitialized_ stays false, so the destructor does not terminate the same object
        // twice.
        controller_ = FUnknownPtr<Vst::IEditController>(component_);
        if (!controller_) {
            error = "the component " + quotedName + " names no edit controller the factory can create";
            return false;
        }
    }

    // Only separate objects are joined; a combined one would be connected to itself. Both
    // directions are needed, since each side sends messages to the peer it was given.
    if (separateController_) {
        componentConnection_ = FUnknownPtr<Vst::IConnectionPoint>(component_);
        controllerConnection_ = FUnknownPtr<Vst::IConnectionPoint>(controller_);
        if (componentConnection_ && controllerConnection_) {
            componentConnection_->connect(controllerConnection_);
            controllerConnection_->connect(componentConnection_);
            connected_ = true;
        }
    }

    // kNotImplemented is tolerated from either half, so a plug-in without state support still
    // loads. Any other failure ends the creation.
    if (tresult result = syncControllerState(); result != kResultOk && result != Steinberg::kNotImplemented) {
        error = "the controller of " + quotedName + " refused the component state (" + resultText(result) + ")";
        return false;
    }
    return true;
}

// Reverses the order of initialize: processing ends first, then the connection, the controller and
// the component. Each object is terminated before its last reference held here is dropped. module_
// is a member and is destroyed after this body, so the plug-in's code is still loaded while these
// calls run.
PluginInstance::~PluginInstance()
{
    stopProcessing();
    if (connected_) {
        componentConnection_->disconnect(controllerConnection_);
        controllerConnection_->disconnect(componentConnection_);
    }
    componentConnection_ = nullptr;
    controllerConnection_ = nullptr;
    if (controllerInitialized_)
        controller_->terminate();
    controller_ = nullptr;
    processor_ = nullptr;
    if (componentInitialized_)
        component_->terminate();
    component_ = nullptr;
}

tresult PluginInstance::getComponentState(std::vector<std::uint8_t>& bytes) const
{
    // The data pointer belongs to the stream, so the bytes are copied out before the stream goes.
    // On failure the caller's vector is left as it was.
    IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
    const tresult result = component_->getState(stream);
    if (result != kResultOk)
        return result;
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream->getData());
    bytes.assign(data, data + stream->getSize());
    return kResultOk;
}

tresult PluginInstance::setComponentState(std::span<const std::uint8_t> bytes)
{
    // The stream's write counts in int32, so a larger state cannot be passed on in one call.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<Steinberg::int32>::max()))
        return Steinberg::kInvalidArgument;
    if (tresult result = component_->setState(streamWith(bytes)); result != kResultOk)
        return result;
    // Gets a fresh stream because the component's read has moved the position of the first one.
    return controller_->setComponentState(streamWith(bytes));
}

tresult PluginInstance::syncControllerState()
{
    std::vector<std::uint8_t> bytes;
    if (tresult result = getComponentState(bytes); result != kResultOk)
        return result;
    return controller_->setComponentState(streamWith(bytes));
}

// The steps follow the order VST 3 asks for: setup, bus arrangement and bus activation happen
// while the component is inactive, then setActive, then setProcessing.
bool PluginInstance::startProcessing(const Vst::ProcessSetup& setup, std::string& error)
{
    if (active_) {
        error = "processing has already started";
        return false;
    }
    if (processor_->canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) {
        error = std::string("the plug-in cannot process ") +
                (setup.symbolicSampleSize == Vst::kSample32 ? "32" : "64") + "-bit samples";
        return false;
    }
    Vst::ProcessSetup setupCopy = setup; // setupProcessing takes a non-const reference
    if (tresult result = processor_->setupProcessing(setupCopy); result != kResultOk) {
        error = "setupProcessing failed (" + resultText(result) + ")";
        return false;
    }

    const Steinberg::int32 outputs = component_->getBusCount(Vst::kAudio, Vst::kOutput);
    if (outputs < 1) {
        error = "the plug-in has no audio output bus";
        return false;
    }
    // Stereo is requested for each output bus, though only bus 0 is activated below.
    std::vector<Vst::SpeakerArrangement> arrangements(static_cast<std::size_t>(outputs),
                                                      Vst::SpeakerArr::kStereo);
    if (tresult result = processor_->setBusArrangements(nullptr, 0, arrangements.data(), outputs);
        result != kResultOk) {
        error = "the plug-in refused a stereo output (" + resultText(result) + ")";
        return false;
    }
    Vst::BusInfo bus{};
    // Reads back the actual channel count, as the renderer's two buffers depend on it, not on the
    // answer to the request.
    if (component_->getBusInfo(Vst::kAudio, Vst::kOutput, 0, bus) != kResultOk || bus.channelCount != 2) {
        error = "the plug-in's first audio output bus is not stereo";
        return false;
    }
    component_->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    const Steinberg::int32 eventInputs = component_->getBusCount(Vst::kEvent, Vst::kInput);
    for (Steinberg::int32 i = 0; i < eventInputs; ++i)
        component_->activateBus(Vst::kEvent, Vst::kInput, i, true);

    if (tresult result = component_->setActive(true); result != kResultOk) {
        error = "setActive(true) failed (" + resultText(result) + ")";
        return false;
    }
    // kNotImplemented counts as success, since a processor may have nothing to do here. On a real
    // failure the component is deactivated again, because active_ is still false and
    // stopProcessing would skip it.
    if (tresult result = processor_->setProcessing(true);
        result != kResultOk && result != Steinberg::kNotImplemented) {
        component_->setActive(false);
        error = "setProcessing(true) failed (" + resultText(result) + ")";
        return false;
    }
    active_ = true;
    return true;
}

void PluginInstance::stopProcessing()
{
    if (!active_)
        return;
    // The reverse of the start order: processing stops before the component is deactivated.
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
}

} // namespace ambrel::host
