/*
 * Holds the events and parameter points of one process call in arrays that are members of the
 * objects themselves. A count marks how many leading entries are valid: clearing resets only that
 * count, and filling advances it. The VST 3 interfaces on top let a component read the entries by
 * index.
 */
#pragma once

// Fixed-capacity event list and parameter changes for the component's
// process call, filled from one LV2 run. Nothing here allocates after
// construction; the objects live inside the plug-in instance, so their
// reference counts are not used.

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <array>
#include <cstdint>

namespace ambrel::lv2 {

namespace vst = Steinberg::Vst;

// One list serves call after call: clear it, add the notes, then pass it on. Clearing costs the
// same however many events it held.
class FixedEventList final : public vst::IEventList {
public:
    static constexpr Steinberg::int32 kCapacity = 1024;

    void clear() { count = 0; }
    // Appends a note-on or note-off at a sample offset within the process call; false when the
    // list is full.
    bool addNote(bool on, Steinberg::int32 offset, Steinberg::int16 pitch, float velocity);

    Steinberg::int32 PLUGIN_API getEventCount() override { return count; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(vst::Event& e) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
    // The constant 1 means that a component's addRef and release pairs neither count nor delete
    // anything.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // The array makes the object large, so it belongs inside a long-lived owner and not on the
    // stack of a render call.
    std::array<vst::Event, kCapacity> events{};
    Steinberg::int32 count = 0;
};

// One point per parameter, at most one queue per parameter port.
class SinglePointQueue final : public vst::IParamValueQueue {
public:
    // Replaces both tag and value, so a reused queue keeps nothing of its former parameter.
    void set(vst::ParamID tag, vst::ParamValue v) { id = tag, value = v; }

    vst::ParamID PLUGIN_API getParameterId() override { return id; }
    // The count is fixed at one, even before the first set, when the id is still kNoParamId.
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           vst::ParamValue& v) override;
    // Refuses without touching the index argument: the single point comes from set alone.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, vst::ParamValue, Steinberg::int32&) override {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    vst::ParamID id = vst::kNoParamId;
    vst::ParamValue value = 0.0;
};

class FixedParameterChanges final : public vst::IParameterChanges {
public:
    // Leaves room above the 78 parameter ports, so one queue for each of them fits.
    static constexpr Steinberg::int32 kCapacity = 128;

    void clear() { count = 0; }
    // A point at offset 0; false when full.
    bool add(vst::ParamID tag, vst::ParamValue value);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return count; }
    vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // Null tells the caller that no queue can be added through the interface; entries come in
    // through add.
    vst::IParamValueQueue* PLUGIN_API addParameterData(const vst::ParamID&, Steinberg::int32&) override {
        return nullptr;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // Queues from count on may still carry tags and values of an earlier call, so only those below
    // count are valid.
    std::array<SinglePointQueue, kCapacity> queues{};
    Steinberg::int32 count = 0;
};

} // namespace ambrel::lv2
