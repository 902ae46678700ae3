#pragma once

// Drives one in-process audio processor component the way a host does:
// initialize with a host context, set up processing, activate, and call
// process with host-owned stereo buffers. Everything process touches is
// allocated up front, so a process call through the harness itself never
// allocates. The host side of the calls (host context, event list, parameter
// changes) is the host kit's.

#include "plugin/Processor.h"

#include "vst3host/EventList.h"
#include "vst3host/HostContext.h"
#include "vst3host/ParameterChanges.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <vector>

namespace Steinberg::Vst::AmbrelSynth::testing {

// No legitimate signal of the output chain comes near this; a sample beyond it
// means something blew up.
constexpr float kOutputBound = 8.0f;

// Every sample finite, not subnormal and within +-bound.
::testing::AssertionResult samplesAreClean(const float* samples, int32 count, float bound = kOutputBound);

// The input lists of one process call, sized for every test here and filled
// and cleared without touching the heap: 512 events, and 96 parameter queues
// (more than the plug-in has parameters) of 64 points each.
IPtr<ambrel::host::EventList> makeEventList();
IPtr<ambrel::host::ParameterChanges> makeParameterChanges();

// A transport that plays at `sampleRate`, 120 BPM, from `ppq`.
ProcessContext playingContext(double sampleRate, double ppq = 0.0);

class ComponentHarness {
public:
    static constexpr int32 kMaxFrames = 8192;

    // Creates and initializes the component.
    ComponentHarness();
    // Stops it if needed, terminates and releases it.
    ~ComponentHarness();
    ComponentHarness(const ComponentHarness&) = delete;
    ComponentHarness& operator=(const ComponentHarness&) = delete;

    Processor& component() { return *processor; }

    // setupProcessing, setActive(true), setProcessing(true); false if any of them failed.
    bool start(double sampleRate = 48000.0, int32 maxBlock = kMaxFrames);
    // setProcessing(false), setActive(false).
    void stop();

    // One host block into the harness' stereo output (frames <= kMaxFrames).
    tresult process(int32 frames, IEventList* events = nullptr, IParameterChanges* changes = nullptr,
                    ProcessContext* context = nullptr);
    const float* left() const { return outL.data(); }
    const float* right() const { return outR.data(); }
    uint64 silenceFlags() const { return bus.silenceFlags; }
    // Both channels of the last `frames` processed frames are clean.
    ::testing::AssertionResult outputIsClean(int32 frames) const;

    std::vector<char> state();
    tresult setState(const std::vector<char>& bytes);

private:
    ambrel::host::HostContext host;  // not reference counted: lives exactly as long as the harness
    Processor* processor;
    bool active = false;
    std::vector<float> outL, outR;
    float* channels[2];
    AudioBusBuffers bus{};
    ProcessData data{};
};

} // namespace Steinberg::Vst::AmbrelSynth::testing
