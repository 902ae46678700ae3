#pragma once

// The fixed-capacity event list of the component's process call, filled
// from one LV2 run. Nothing here allocates after construction; the list
// lives inside the plug-in instance, so its reference count is not used.

#include "pluginterfaces/vst/ivstevents.h"

#include <array>
#include <cstdint>

namespace ambrel::lv2 {

namespace vst = Steinberg::Vst;

class FixedEventList final : public vst::IEventList {
public:
    static constexpr Steinberg::int32 kCapacity = 1024;

    void clear() { count = 0; }
    bool addNote(bool on, Steinberg::int32 offset, Steinberg::int16 pitch, float velocity);

    Steinberg::int32 PLUGIN_API getEventCount() override { return count; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(vst::Event& e) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::array<vst::Event, kCapacity> events{};
    Steinberg::int32 count = 0;
};

} // namespace ambrel::lv2
