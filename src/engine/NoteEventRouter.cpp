#include "engine/NoteEvent.h"

#include <algorithm>
#include <iterator>

namespace Steinberg::Vst::AmbrelSynth {

NoteEventRouter::NoteEventRouter() { std::fill(std::begin(noteTargets), std::end(noteTargets), -1); }

void NoteEventRouter::setTargetForEvent(int source, NoteEvent& event) {
    if (source != NoteEvent::kHostInput) {
        event.target = kSynthSlot;
        return;
    }
    // The engine only admits notes 0..127; anything else goes where new notes go
    // without touching the table.
    const bool inTable = event.note >= 0 && event.note < 128;
    if (inTable && event.type == NoteEvent::NoteOff && noteTargets[event.note] != -1) {
        event.target = noteTargets[event.note];
        noteTargets[event.note] = -1;
        return;
    }
    event.target = arpeggiatorOn ? kArpeggiatorSlot : kSynthSlot;
    if (inTable && event.type == NoteEvent::NoteOn) noteTargets[event.note] = event.target;
}

} // namespace Steinberg::Vst::AmbrelSynth
