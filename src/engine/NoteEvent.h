#pragma once

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// A note event on the engine's frame timeline (32 bytes).
struct NoteEvent {
    enum Type : int32_t { NoteOff = 0, NoteOn = 1 };
    enum Source : int32_t { kUnset = -1, kHostInput = 1, kArpeggiator = 2 };

    int32_t source = kUnset;
    int32_t target = -1;  // listener slot chosen by the router, -1 until routed
    uint64_t time = 0;
    int32_t type = -1;
    int32_t note = 0;
    float velocity = 0.0f;

    NoteEvent() = default;
    NoteEvent(uint64_t t, Type ty, int32_t n, float vel) : time(t), type(ty), note(n), velocity(vel) {}
};
static_assert(sizeof(NoteEvent) == 32);

template <typename Event>
class EventListenerInterface {
public:
    virtual ~EventListenerInterface() = default;
    virtual void handleEvent(const Event& event) = 0;
};

// Listener slots indexed by an event's target.
template <typename Event>
class EventRouter {
public:
    static constexpr int kSlots = 3;

    virtual ~EventRouter() = default;
    virtual void setTargetForEvent(int source, Event& event) = 0;

    void setListener(int slot, EventListenerInterface<Event>* listener) { listeners[slot] = listener; }
    EventListenerInterface<Event>* listener(int slot) const {
        return slot >= 0 && slot < kSlots ? listeners[slot] : nullptr;
    }

    // Chooses a target when the event has none, then hands it to that slot's
    // listener (dropped when the slot is empty).
    void route(Event& event) {
        if (event.target == -1) setTargetForEvent(event.source, event);
        if (auto* l = listener(event.target)) l->handleEvent(event);
    }

private:
    EventListenerInterface<Event>* listeners[kSlots] = {};
};

// Sends host notes to the synthesis processor (slot 0) or, while the
// arpeggiator is on, to the arpeggiator (slot 2); a note-off always follows
// its note-on to the same listener.
class NoteEventRouter : public EventRouter<NoteEvent> {
public:
    static constexpr int kSynthSlot = 0;
    static constexpr int kArpeggiatorSlot = 2;

    NoteEventRouter();
    void setTargetForEvent(int source, NoteEvent& event) override;

    bool arpeggiatorOn = false;
    int32_t noteTargets[128];
};

} // namespace Steinberg::Vst::AmbrelSynth
