#include "HostStubs.h"

#include <cstdlib>

namespace Steinberg::Vst::AmbrelSynth::testing {

namespace {
// Shared queryInterface body: FUnknown and the stub's one interface both yield the same pointer,
// and other IDs yield null. No reference is added, since the stubs' counts are constant.
template <typename Interface, typename Self>
tresult answerQuery(Self* self, const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid)) {
        *obj = static_cast<Interface*>(self);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A full stub is a fault in the test itself, not in the component.
[[noreturn]] void capacityExceeded() { std::abort(); }
} // namespace

// Zeroing the count is enough to empty the queue: getPoint refuses indexes at or above it, so
// stale points cannot be read.
void ParamValueQueueStub::reset(ParamID id) {
    tag = id;
    count = 0;
}

tresult PLUGIN_API ParamValueQueueStub::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count) return kResultFalse;
    sampleOffset = points[static_cast<size_t>(index)].offset;
    value = points[static_cast<size_t>(index)].value;
    return kResultOk;
}

// Appends in call order without sorting by offset. The 65th point is refused and leaves index
// untouched.
tresult PLUGIN_API ParamValueQueueStub::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    if (count >= kCapacity) return kResultFalse;
    points[static_cast<size_t>(count)] = Point{sampleOffset, value};
    index = count++;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueueStub::queryInterface(const TUID queried, void** obj) {
    return answerQuery<IParamValueQueue>(this, queried, obj);
}

// Finds or creates the queue, then appends. Adding offsets 0 and 100 for one tag gives one queue
// with two points.
void ParameterChangesStub::add(ParamID tag, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(tag, index);
    if (!queue) capacityExceeded();
    int32 pointIndex = 0;
    if (queue->addPoint(sampleOffset, value, pointIndex) != kResultOk) capacityExceeded();
}

IParamValueQueue* PLUGIN_API ParameterChangesStub::getParameterData(int32 index) {
    if (index < 0 || index >= count) return nullptr;
    return &queues[static_cast<size_t>(index)];
}

// Returns the existing queue for an ID, so a parameter never occupies two slots; otherwise takes
// the next free slot, or returns null when all are used. The pointer refers to storage inside this
// object.
IParamValueQueue* PLUGIN_API ParameterChangesStub::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count; ++i) {
        if (queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    }
    if (count >= kCapacity) return nullptr;
    // The slot may still hold the tag and points from before a clear(), which only zeroes the
    // outer count.
    queues[static_cast<size_t>(count)].reset(id);
    index = count;
    return &queues[static_cast<size_t>(count++)];
}

tresult PLUGIN_API ParameterChangesStub::queryInterface(const TUID queried, void** obj) {
    return answerQuery<IParameterChanges>(this, queried, obj);
}

void EventListStub::noteOn(int32 sampleOffset, int16 pitch, float velocity) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = 0;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    // -1 is the SDK's value for a note without an ID, so the receiver has to match note-offs by
    // pitch and channel.
    e.noteOn.noteId = -1;
    if (addEvent(e) != kResultOk) capacityExceeded();
}

void EventListStub::noteOff(int32 sampleOffset, int16 pitch, float velocity) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = 0;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = velocity;
    e.noteOff.noteId = -1;
    if (addEvent(e) != kResultOk) capacityExceeded();
}

tresult PLUGIN_API EventListStub::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count) return kResultFalse;
    e = events[static_cast<size_t>(index)];
    return kResultOk;
}

// Stores a copy, so the caller's event may be a local, as in noteOn. Events stay in call order,
// whatever their offsets.
tresult PLUGIN_API EventListStub::addEvent(Event& e) {
    if (count >= kCapacity) return kResultFalse;
    events[static_cast<size_t>(count++)] = e;
    return kResultOk;
}

tresult PLUGIN_API EventListStub::queryInterface(const TUID queried, void** obj) {
    return answerQuery<IEventList>(this, queried, obj);
}

} // namespace Steinberg::Vst::AmbrelSynth::testing
