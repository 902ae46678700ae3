/*
 * A ring between event arrival and rendering: handleEvent appends at writeIndex, and
 * deliverDueEvents drains from readIndex into the virtual noteOn and noteOff, turning event times
 * into frame offsets within the block.
 */
#include "engine/SynthBase.h"

namespace Steinberg::Vst::AmbrelSynth {

SynthBase::SynthBase(const ParamCache& cache)
    : ProcessorBase(cache), queue(std::make_unique<NoteEvent[]>(kQueueCapacity)) {}

void SynthBase::handleEvent(const NoteEvent& event) {
    if (writeIndex - readIndex >= static_cast<uint32_t>(kQueueCapacity)) return;
    queue[writeIndex & kQueueMask] = event;
    ++writeIndex;
}

void SynthBase::deliverDueEvents(uint64_t blockStart, uint32_t frames) {
    const uint64_t blockEnd = blockStart + frames;
    while (readIndex != writeIndex) {
        const NoteEvent& e = queue[readIndex & kQueueMask];
        if (e.time >= blockEnd) break;
        // A late event plays at offset 0: with blockStart 512, time 520 gives 8 but time 500 gives
        // 0, where the unsigned subtraction would wrap.
        const int offset = e.time > blockStart ? static_cast<int>(e.time - blockStart) : 0;
        if (e.type == NoteEvent::NoteOn)
            noteOn(e.note, e.velocity, offset);
        else if (e.type == NoteEvent::NoteOff)
            noteOff(e.note, offset);
        ++readIndex;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
