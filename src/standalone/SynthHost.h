#pragma once

#include "MidiBytes.h"
#include "SpscQueue.h"

#include "vst3host/EventList.h"
#include "vst3host/HostContext.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/RefCounted.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ambrel::standalone {

// Where the host's transport stands for one audio period.
struct TransportInfo {
    bool rolling = false;
    double tempo = 120.0;          // BPM
    double quarters = 0.0;         // musical position of the period's first frame
    std::int64_t frame = 0;        // transport position in frames
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

// A note for the next period, at a frame offset inside it.
struct TimedNote {
    std::int32_t offset = 0;
    NoteMessage note;
};

// The plug-in's processor and edit controller in this process, hosted the way
// a VST 3 host does it: both initialised with a host context and connected,
// the controller's edits (beginEdit / performEdit / endEdit through its
// component handler, on the main thread) handed to the processor as parameter
// changes at the start of the next period through a lock-free queue, and the
// processor driven period by period from the audio thread straight into the
// audio interface's buffers.
//
// Main thread: everything but process(). Audio thread: process() only, which
// allocates nothing, takes no lock and makes no system call.
class SynthHost {
public:
    // Edits that may wait for one period; more are dropped (a whole preset
    // is 78).
    static constexpr std::size_t kEditCapacity = 1024;
    // Notes per period; more are dropped.
    static constexpr Steinberg::int32 kEventCapacity = 512;

    // withEditor: the controller with the editor, whose resources (UI
    // description, font, shaders, textures) are in resourcesDirectory.
    static std::unique_ptr<SynthHost> create(bool withEditor, const std::string& resourcesDirectory,
                                             std::string& error);
    ~SynthHost();
    SynthHost(const SynthHost&) = delete;
    SynthHost& operator=(const SynthHost&) = delete;

    // The component state (1600 bytes) and the controller's own state (empty
    // when the controller keeps none).
    std::vector<std::uint8_t> componentState() const;
    std::vector<std::uint8_t> controllerState() const;
    // The component takes the state, then the controller follows it; false
    // when either refuses.
    bool loadComponentState(std::span<const std::uint8_t> bytes);
    bool loadControllerState(std::span<const std::uint8_t> bytes);

    // Processing at this rate with periods of at most maxFrames (the
    // processor takes any period size; the figure is what it is told).
    bool start(double sampleRate, Steinberg::int32 maxFrames, std::string& error);
    void stop();

    // The controller's editor, or null (no editor in this build or variant).
    Steinberg::IPtr<Steinberg::IPlugView> createEditor();
    Steinberg::Vst::IEditController& controller() const { return *controller_; }
    // Edits dropped because the queue was full (main thread reads it).
    std::uint32_t droppedEdits() const;

    // Audio thread: one period. Notes are in ascending offset order, each
    // offset inside the period. left and right receive `frames` samples.
    void process(Steinberg::int32 frames, float* left, float* right, std::span<const TimedNote> notes,
                 const TransportInfo& transport);

private:
    class ComponentHandler;
    struct Edit {
        Steinberg::Vst::ParamID tag = 0;
        Steinberg::Vst::ParamValue value = 0.0;
    };

    SynthHost();
    bool initialize(bool withEditor, const std::string& resourcesDirectory, std::string& error);

    host::HostContext hostContext_;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;
    Steinberg::IPtr<ComponentHandler> handler_;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection_;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection_;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;

    SpscQueue<Edit, kEditCapacity> edits_;

    // What process() hands the processor, all sized before the first period.
    Steinberg::IPtr<host::EventList> events_;
    Steinberg::IPtr<host::ParameterChanges> changes_;
    float* channels_[2] = {nullptr, nullptr};
    Steinberg::Vst::AudioBusBuffers outputBus_{};
    Steinberg::Vst::ProcessContext context_{};
    Steinberg::Vst::ProcessData data_{};
    double sampleRate_ = 48000.0;
    std::int64_t continuousFrames_ = 0;
};

} // namespace ambrel::standalone
