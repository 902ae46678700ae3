#pragma once

// Minimal host-side implementations of the interfaces a host passes to
// IAudioProcessor::process: parameter change queues and an event list. All
// storage is fixed capacity and lives inside the objects, so filling, reading
// and clearing them never touches the heap (the allocation test relies on it).
// The objects are owned by the test, not reference counted: addRef and release
// are no-ops.

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <array>

namespace Steinberg::Vst::AmbrelSynth::testing {

class ParamValueQueueStub : public IParamValueQueue {
public:
    static constexpr int32 kCapacity = 64;

    void reset(ParamID id);

    ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return tag; }
    int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return count; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) SMTG_OVERRIDE;
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) SMTG_OVERRIDE;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID tag = 0;
    int32 count = 0;
    std::array<Point, kCapacity> points{};
};

class ParameterChangesStub : public IParameterChanges {
public:
    static constexpr int32 kCapacity = 96;  // more than the plug-in has parameters

    void clear() { count = 0; }
    // Appends one point to the queue of `tag` (creating the queue on first use).
    // Points of one queue must be added in time order, as a host does.
    void add(ParamID tag, int32 sampleOffset, ParamValue value);

    int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return count; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) SMTG_OVERRIDE;
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) SMTG_OVERRIDE;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    int32 count = 0;
    std::array<ParamValueQueueStub, kCapacity> queues{};
};

class EventListStub : public IEventList {
public:
    static constexpr int32 kCapacity = 512;

    void clear() { count = 0; }
    void noteOn(int32 sampleOffset, int16 pitch, float velocity);
    void noteOff(int32 sampleOffset, int16 pitch, float velocity = 0.0f);

    int32 PLUGIN_API getEventCount() SMTG_OVERRIDE { return count; }
    tresult PLUGIN_API getEvent(int32 index, Event& e) SMTG_OVERRIDE;
    tresult PLUGIN_API addEvent(Event& e) SMTG_OVERRIDE;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    int32 count = 0;
    std::array<Event, kCapacity> events{};
};

} // namespace Steinberg::Vst::AmbrelSynth::testing
