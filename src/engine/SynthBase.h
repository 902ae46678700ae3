#pragma once

#include "engine/NoteEvent.h"
#include "engine/ProcessorBase.h"

#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// A processor that plays notes. Routed events wait in a fixed ring until the
// engine delivers them in the block that contains their time.
class SynthBase : public ProcessorBase, public EventListenerInterface<NoteEvent> {
public:
    static constexpr int32_t kQueueCapacity = 1024;
    static constexpr int32_t kQueueMask = kQueueCapacity - 1;

    explicit SynthBase(const ParamCache& cache);

    virtual void noteOn(int note, float velocity, int frameOffset) = 0;
    virtual void noteOff(int note, int frameOffset) = 0;

    // Queues the event. When the ring is full the newest event is dropped: an
    // event not yet delivered is never overwritten.
    void handleEvent(const NoteEvent& event) override;

    // Delivers, in queue order, every event before blockStart + frames; the scan
    // stops at the first event that is not yet due.
    void deliverDueEvents(uint64_t blockStart, uint32_t frames);

    int32_t pendingEvents() const { return static_cast<int32_t>(writeIndex - readIndex); }

private:
    std::unique_ptr<NoteEvent[]> queue;
    // Free-running counters; unsigned so that wrapping after 2^32 events is defined.
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
