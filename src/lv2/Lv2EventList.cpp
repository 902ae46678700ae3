/*
 * Stores the notes of one process call in a fixed array and hands them back by index. Entries are
 * appended at count, either built from MIDI values or copied from a finished event, and stay in
 * the order they were added. A full list refuses further events and keeps the ones it has.
 */
#include "lv2/Lv2EventList.h"

namespace ambrel::lv2 {

using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;

namespace {
// Answers for the interface itself and for FUnknown. No reference is added, since the owner alone
// decides how long the object lives.
template <class Interface>
tresult answer(Interface* self, const Steinberg::TUID queried, void** obj) {
    if (Steinberg::FUnknownPrivate::iidEqual(queried, Interface::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(queried, Steinberg::FUnknown::iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}
} // namespace

bool FixedEventList::addNote(bool on, int32 offset, Steinberg::int16 pitch, float velocity) {
    if (count >= kCapacity) return false;
    vst::Event& e = events[static_cast<size_t>(count++)];
    // The slot may still hold an event from before the last clear, so it is reset before the
    // fields are set.
    e = vst::Event{};
    e.sampleOffset = offset;
    e.flags = vst::Event::kIsLive;
    if (on) {
        e.type = vst::Event::kNoteOnEvent;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        // An id of -1 means the note has none; it is then identified by its pitch.
        e.noteOn.noteId = -1;
    } else {
        e.type = vst::Event::kNoteOffEvent;
        e.noteOff.pitch = pitch;
        e.noteOff.velocity = velocity;
        e.noteOff.noteId = -1;
    }
    return true;
}

tresult PLUGIN_API FixedEventList::getEvent(int32 index, vst::Event& e) {
    // Checked against count, not the capacity: slots from count on can hold old events.
    if (index < 0 || index >= count) return kResultFalse;
    e = events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API FixedEventList::addEvent(vst::Event& e) {
    if (count >= kCapacity) return kResultFalse;
    events[static_cast<size_t>(count++)] = e;
    return kResultOk;
}

tresult PLUGIN_API FixedEventList::queryInterface(const Steinberg::TUID queried, void** obj) {
    return answer<vst::IEventList>(this, queried, obj);
}

} // namespace ambrel::lv2
