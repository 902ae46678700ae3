/*
 * Keeps the synthesizer's processor and edit controller in one process and drives them from two
 * threads. create() yields a connected pair that agree on the state, start() activates processing,
 * process() renders each period, and stop() or the destructor winds it down. An edit travels from
 * the controller through the component handler into the ring, and process() moves it into the
 * change list the processor reads. The lists, the context and the output bus are wired into one
 * ProcessData beforehand, so a period only fills them in.
 */
#include "SynthHost.h"

#include "plugin/Controller.h"
#include "plugin/Processor.h"
#if AMBREL_WITH_EDITOR
#include "editor/ControllerWithUI.h"
#endif

#include <public.sdk/source/common/memorystream.h>

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <atomic>
#include <limits>

namespace ambrel::standalone {

using Steinberg::FUnknownPtr;
using Steinberg::IPtr;
using Steinberg::int32;
using Steinberg::kResultOk;
using Steinberg::tresult;
namespace Vst = Steinberg::Vst;
namespace Synth = Steinberg::Vst::AmbrelSynth;

namespace {

#if AMBREL_WITH_EDITOR
// The controller with the editor, reading its resources from the bundle the
// application found (the code that would find the module's own bundle finds
// the executable instead).
class AppController final : public Synth::ControllerWithUI {
public:
    explicit AppController(std::string resources) : resources_(std::move(resources)) {}

protected:
    std::string resourcesDirectory() override { return resources_; }

private:
    std::string resources_;
};
#endif

// The stream holds a copy of the bytes. Their length is cast to int32, so a caller must have ruled
// out anything longer, as both load methods do.
IPtr<Steinberg::MemoryStream> streamWith(std::span<const std::uint8_t> bytes)
{
    IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
    // An empty span may carry a null pointer, so nothing is written for it.
    if (!bytes.empty()) {
        int32 written = 0;
        stream->write(const_cast<std::uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    }
    // Writing has moved the position to the end; without the rewind the reader would find nothing.
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return stream;
}

std::vector<std::uint8_t> bytesOf(Steinberg::MemoryStream& stream)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.getData());
    return std::vector<std::uint8_t>(data, data + stream.getSize());
}

} // namespace

// The controller's edits go to the processor; everything else the controller
// may ask of its host is answered and ignored (there is no project to mark
// dirty and no bus layout to renegotiate).
class SynthHost::ComponentHandler final : public host::RefCounted<Vst::IComponentHandler> {
public:
    explicit ComponentHandler(SpscQueue<Edit, kEditCapacity>& edits) : edits_(edits) {}

    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    // Answers kResultOk even when the ring is full, so the controller is not told of a lost edit;
    // only the counter shows it. The ring allows a single producer thread, which is why edits have
    // to come from the main thread.
    tresult PLUGIN_API performEdit(Vst::ParamID tag, Vst::ParamValue value) override
    {
        if (!edits_.push(Edit{tag, value}))
            dropped.fetch_add(1, std::memory_order_relaxed);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    std::atomic<std::uint32_t> dropped{0};

private:
    // The ring belongs to the host, whose destructor detaches this handler from the controller
    // before the ring goes.
    SpscQueue<Edit, kEditCapacity>& edits_;
};

SynthHost::SynthHost() = default;

std::unique_ptr<SynthHost> SynthHost::create(bool withEditor, const std::string& resourcesDirectory,
                                             std::string& error)
{
    // The constructor is private, out of reach for std::make_unique. When initialize() fails,
    // leaving this scope runs the destructor, which undoes the steps that were completed.
    std::unique_ptr<SynthHost> host(new SynthHost());
    if (!host->initialize(withEditor, resourcesDirectory, error))
        return nullptr;
    return host;
}

bool SynthHost::initialize(bool withEditor, const std::string& resourcesDirectory, std::string& error)
{
    Steinberg::FUnknown* context = &hostContext_;
#if AMBREL_WITH_EDITOR
    if (withEditor) {
        component_ = Steinberg::owned(static_cast<Vst::IComponent*>(new Synth::ProcessorWithUIController()));
        controller_ = Steinberg::owned(static_cast<Vst::IEditController*>(new AppController(resourcesDirectory)));
    }
#else
    (void)resourcesDirectory;
    // Forces the plain pair below, so that both pointers are set in a build without the editor
    // too.
    withEditor = false;
#endif
    if (!withEditor) {
        component_ = Steinberg::owned(static_cast<Vst::IComponent*>(new Synth::Processor()));
        controller_ = Steinberg::owned(static_cast<Vst::IEditController*>(new Synth::Controller()));
    }
    if (component_->initialize(context) != kResultOk) {
        error = "the synthesizer's processor failed to initialize";
        return false;
    }
    // Set as soon as the call succeeds, so that if the controller fails next, the destructor still
    // terminates the processor.
    componentInitialized_ = true;
    processor_ = FUnknownPtr<Vst::IAudioProcessor>(component_);
    if (controller_->initialize(context) != kResultOk) {
        error = "the synthesizer's controller failed to initialize";
        return false;
    }
    controllerInitialized_ = true;
    handler_ = Steinberg::owned(new ComponentHandler(edits_));
    controller_->setComponentHandler(handler_);

    componentConnection_ = FUnknownPtr<Vst::IConnectionPoint>(component_);
    controllerConnection_ = FUnknownPtr<Vst::IConnectionPoint>(controller_);
    if (componentConnection_ && controllerConnection_) {
        componentConnection_->connect(controllerConnection_);
        controllerConnection_->connect(componentConnection_);
    }
    // The processor's own state goes back into it and then to the controller, so both begin with
    // the same values.
    if (!loadComponentState(componentState())) {
        error = "the synthesizer's controller refused the processor's state";
        return false;
    }

    events_ = host::EventList::create(kEventCapacity);
    changes_ = host::ParameterChanges::create(128, 4);
    outputBus_.numChannels = 2;
    // Points at the member array, so process() switches buffers just by replacing its two entries.
    // A copied host would still point into the old one.
    outputBus_.channelBuffers32 = channels_;
    data_.processMode = Vst::kRealtime;
    data_.symbolicSampleSize = Vst::kSample32;
    data_.numInputs = 0;
    data_.inputs = nullptr;
    data_.numOutputs = 1;
    data_.outputs = &outputBus_;
    data_.inputEvents = events_;
    data_.inputParameterChanges = changes_;
    data_.outputParameterChanges = nullptr;
    data_.outputEvents = nullptr;
    data_.processContext = &context_;
    return true;
}

SynthHost::~SynthHost()
{
    // Undoes initialize() in reverse: processing ends, the two halves let go of each other, then
    // each is terminated. After a failed initialize() the steps that were not reached are skipped
    // by the null pointers and the flags.
    stop();
    if (componentConnection_ && controllerConnection_) {
        componentConnection_->disconnect(controllerConnection_);
        controllerConnection_->disconnect(componentConnection_);
    }
    if (controllerInitialized_) {
        controller_->setComponentHandler(nullptr);
        controller_->terminate();
    }
    if (componentInitialized_)
        component_->terminate();
}

std::vector<std::uint8_t> SynthHost::componentState() const
{
    IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
    if (component_->getState(stream) != kResultOk)
        return {};
    return bytesOf(*stream);
}

std::vector<std::uint8_t> SynthHost::controllerState() const
{
    IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
    if (controller_->getState(stream) != kResultOk)
        return {};
    return bytesOf(*stream);
}

bool SynthHost::loadComponentState(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32>::max()))
        return false;
    // Each call gets its own stream because reading moves the position. If the component refuses,
    // the controller is not asked; if the controller refuses, the component already has the new
    // state.
    return component_->setState(streamWith(bytes)) == kResultOk &&
           controller_->setComponentState(streamWith(bytes)) == kResultOk;
}

bool SynthHost::loadControllerState(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32>::max()))
        return false;
    return controller_->setState(streamWith(bytes)) == kResultOk;
}

bool SynthHost::start(double sampleRate, int32 maxFrames, std::string& error)
{
    // A running host keeps its old rate and period size; stop() has to come first to change them.
    if (active_)
        return true;
    // VST 3 wants the setup and the bus arrangement settled while the component is inactive, hence
    // before setActive().
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, maxFrames, sampleRate};
    if (processor_->setupProcessing(setup) != kResultOk) {
        error = "the synthesizer refused the processing setup";
        return false;
    }
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    if (processor_->setBusArrangements(nullptr, 0, &stereo, 1) != kResultOk) {
        error = "the synthesizer refused a stereo output";
        return false;
    }
    component_->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    component_->activateBus(Vst::kEvent, Vst::kInput, 0, true);
    if (component_->setActive(true) != kResultOk) {
        error = "the synthesizer could not be activated";
        return false;
    }
    processor_->setProcessing(true);
    sampleRate_ = sampleRate;
    active_ = true;
    return true;
}

void SynthHost::stop()
{
    if (!active_)
        return;
    // The reverse of start(). The audio thread must no longer be calling process() by now, since
    // nothing here waits for a period to finish.
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
}

IPtr<Steinberg::IPlugView> SynthHost::createEditor()
{
    return Steinberg::owned(controller_->createView(Vst::ViewType::kEditor));
}

std::uint32_t SynthHost::droppedEdits() const
{
    return handler_->dropped.load(std::memory_order_relaxed);
}

void SynthHost::process(int32 frames, float* left, float* right, std::span<const TimedNote> notes,
                        const TransportInfo& transport)
{
    // The editor's edits since the last period, all at its first frame; the
    // last edit of a parameter wins.
    Edit edit;
    // An edit leaves the ring only after the change list has accepted it. If add() answers false
    // the loop ends, and that edit and those behind it wait, in order, for the next period.
    while (edits_.peek(edit) && changes_->add(edit.tag, 0, edit.value))
        edits_.pop(edit);

    for (const TimedNote& timed : notes) {
        const auto key = static_cast<Steinberg::int16>(timed.note.key);
        // MIDI's 0 to 127 becomes the 0 to 1 of VST 3: 127 gives 1.0 and 64 gives about 0.504.
        const float velocity = static_cast<float>(timed.note.velocity) / 127.0f;
        if (timed.note.on)
            events_->addNoteOn(timed.offset, key, velocity);
        else
            events_->addNoteOff(timed.offset, key, velocity);
    }

    context_.sampleRate = sampleRate_;
    context_.tempo = transport.tempo;
    context_.timeSigNumerator = transport.timeSigNumerator;
    context_.timeSigDenominator = transport.timeSigDenominator;
    context_.projectTimeMusic = transport.quarters;
    context_.projectTimeSamples = transport.frame;
    // Grows by each period's length whether or not the transport rolls, while projectTimeSamples
    // follows the transport and may jump.
    context_.continousTimeSamples = continuousFrames_;
    // Assigned afresh each period, so kPlaying disappears again once the transport stops.
    context_.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid |
                     Vst::ProcessContext::kContTimeValid | Vst::ProcessContext::kProjectTimeMusicValid;
    if (transport.rolling)
        context_.state |= Vst::ProcessContext::kPlaying;

    channels_[0] = left;
    channels_[1] = right;
    outputBus_.silenceFlags = 0;
    data_.numSamples = frames;
    processor_->process(data_);

    // Without this the same notes and edits would reach the processor again in the next period.
    events_->clear();
    changes_->clear();
    continuousFrames_ += frames;
}

} // namespace ambrel::standalone
