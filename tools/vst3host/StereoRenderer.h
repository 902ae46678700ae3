#pragma once

#include "EventList.h"
#include "ParameterChanges.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <span>
#include <vector>

namespace ambrel::host {

// Drives an audio processor with one stereo output bus, one process call at a
// time. It owns the ProcessData, the output buffers, the process context, the
// input event list and the input and output parameter changes, all sized at
// construction, so process() allocates nothing.
//
// The context runs a transport: every call carries the sample rate, the
// position in samples (project and continuous time), the system time and the
// musical position, which advances at the context's tempo from call to call;
// setTransport() moves it (for a tempo map). The bar position is derived from
// the musical position and the time signature (4/4 unless changed).
class StereoRenderer {
public:
    struct Capacity {
        Steinberg::int32 events = 1024;            // input events per call
        Steinberg::int32 parameters = 128;         // parameter queues per call (input and output)
        Steinberg::int32 pointsPerParameter = 16;  // points per queue
    };

    static constexpr Steinberg::uint32 kTransportState =
        Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid |
        Steinberg::Vst::ProcessContext::kTimeSigValid | Steinberg::Vst::ProcessContext::kProjectTimeMusicValid |
        Steinberg::Vst::ProcessContext::kBarPositionValid | Steinberg::Vst::ProcessContext::kContTimeValid |
        Steinberg::Vst::ProcessContext::kSystemTimeValid;

    // setup gives the sample rate, the largest block (maxSamplesPerBlock), the
    // process mode and the sample size reported in ProcessData.
    StereoRenderer(Steinberg::Vst::IAudioProcessor& processor, const Steinberg::Vst::ProcessSetup& setup,
                   Capacity capacity);
    StereoRenderer(Steinberg::Vst::IAudioProcessor& processor, const Steinberg::Vst::ProcessSetup& setup)
        : StereoRenderer(processor, setup, Capacity{})
    {
    }
    StereoRenderer(const StereoRenderer&) = delete;
    StereoRenderer& operator=(const StereoRenderer&) = delete;

    // Inputs of the next process call. Both are cleared after every call.
    EventList& events() { return *events_; }
    ParameterChanges& inputChanges() { return *inputChanges_; }
    // What the plug-in reported during the last call (cleared before every call).
    ParameterChanges& outputChanges() { return *outputChanges_; }

    // The context sent with the next call; tempo, time signature and state may be
    // changed directly. sampleRate, projectTimeSamples, continousTimeSamples,
    // systemTime and barPositionMusic are filled in by process().
    Steinberg::Vst::ProcessContext& context() { return context_; }
    // Tempo (BPM) and musical position (quarter notes) for the next call.
    void setTransport(double tempo, double projectTimeMusic);
    // Moves the sample position of the next call (the musical position is left as it is).
    void seek(Steinberg::int64 frame) { position_ = frame; }
    // Whether the next calls carry a process context (default: yes).
    void setContextEnabled(bool enabled) { contextEnabled_ = enabled; }
    // Whether the next calls carry the output bus (default: yes); without it numOutputs is 0.
    void setOutputEnabled(bool enabled) { outputEnabled_ = enabled; }

    // One process call of `frames` frames, 0 to maxBlockSize(); kInvalidArgument
    // (without calling the plug-in) outside that range. Answers the plug-in's result.
    Steinberg::tresult process(Steinberg::int32 frames);

    // The output of the last call, `frames` samples per channel.
    std::span<const float> left() const { return {left_.data(), static_cast<std::size_t>(lastFrames_)}; }
    std::span<const float> right() const { return {right_.data(), static_cast<std::size_t>(lastFrames_)}; }
    // The silence flags the plug-in set on the output bus during the last call.
    Steinberg::uint64 silenceFlags() const { return outputBus_.silenceFlags; }

    Steinberg::int32 maxBlockSize() const { return static_cast<Steinberg::int32>(left_.size()); }
    double sampleRate() const { return context_.sampleRate; }
    // The sample position of the next call: frames rendered so far, unless moved by seek().
    Steinberg::int64 position() const { return position_; }
    // Thread CPU time spent inside the plug-in's process, summed over all calls.
    double processCpuSeconds() const { return cpuSeconds_; }

private:
    Steinberg::Vst::IAudioProcessor& processor_;
    std::vector<float> left_;
    std::vector<float> right_;
    float* channels_[2] = {nullptr, nullptr};
    Steinberg::Vst::AudioBusBuffers outputBus_{};
    Steinberg::Vst::ProcessContext context_{};
    Steinberg::Vst::ProcessData data_{};
    Steinberg::IPtr<EventList> events_;
    Steinberg::IPtr<ParameterChanges> inputChanges_;
    Steinberg::IPtr<ParameterChanges> outputChanges_;
    Steinberg::int64 position_ = 0;
    Steinberg::int32 lastFrames_ = 0;
    double cpuSeconds_ = 0.0;
    bool contextEnabled_ = true;
    bool outputEnabled_ = true;
};

} // namespace ambrel::host
