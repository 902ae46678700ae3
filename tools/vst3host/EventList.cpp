/*
 * Stores events in a vector sized once at construction, with count_ marking how many leading slots
 * are in use. The note helpers build an Event and pass it to addEvent, so they share its check for
 * a full list, and getEvent copies slots back out.
 */
#include "EventList.h"

#include <algorithm>

namespace ambrel::host {

using Steinberg::int16;
using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Vst::Event;

// The vector is filled with default events here, so its size is the capacity; a request of 0 or
// less still gives one slot.
EventList::EventList(int32 capacity) : events_(static_cast<std::size_t>(std::max(capacity, 1)))
{
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e)
{
    // Slots from count_ on may still hold events from before a clear(), so they are refused.
    if (index < 0 || index >= count_)
        return kResultFalse;
    e = events_[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e)
{
    if (count_ == capacity())
        return kResultFalse;
    events_[static_cast<std::size_t>(count_++)] = e;
    return kResultOk;
}

bool EventList::addNoteOn(int32 sampleOffset, int16 pitch, float velocity, int16 channel, int32 noteId)
{
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.tuning = 0.0f;
    e.noteOn.velocity = velocity;
    e.noteOn.length = 0;
    e.noteOn.noteId = noteId;
    return addEvent(e) == kResultOk;
}

bool EventList::addNoteOff(int32 sampleOffset, int16 pitch, float velocity, int16 channel, int32 noteId)
{
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = velocity;
    e.noteOff.noteId = noteId;
    e.noteOff.tuning = 0.0f;
    return addEvent(e) == kResultOk;
}

} // namespace ambrel::host
