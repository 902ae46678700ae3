#pragma once

#include "RefCounted.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstevents.h>

#include <vector>

namespace ambrel::host {

// The input events of one process call, in the order they were added. The
// capacity is fixed at construction; adding to a full list answers kResultFalse
// (or false from the note helpers) and never allocates.
class EventList final : public RefCounted<Steinberg::Vst::IEventList> {
public:
    explicit EventList(Steinberg::int32 capacity);

    static Steinberg::IPtr<EventList> create(Steinberg::int32 capacity)
    {
        return Steinberg::owned(new EventList(capacity));
    }

    void clear() { count_ = 0; }
    Steinberg::int32 capacity() const { return static_cast<Steinberg::int32>(events_.size()); }

    // Note events on bus 0; velocity is 0..1, noteId -1 means "no id".
    bool addNoteOn(Steinberg::int32 sampleOffset, Steinberg::int16 pitch, float velocity,
                   Steinberg::int16 channel = 0, Steinberg::int32 noteId = -1);
    bool addNoteOff(Steinberg::int32 sampleOffset, Steinberg::int16 pitch, float velocity = 0.0f,
                    Steinberg::int16 channel = 0, Steinberg::int32 noteId = -1);

    Steinberg::int32 PLUGIN_API getEventCount() override { return count_; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

private:
    ~EventList() override = default;

    std::vector<Steinberg::Vst::Event> events_;
    Steinberg::int32 count_ = 0;
};

} // namespace ambrel::host
