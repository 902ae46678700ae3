/*
 * Drives the VST 3 component from LV2 ports. A run first moves changed control values into the
 * component's parameter caches, then splits its frames at the time:Position events and renders
 * each stretch with its own notes and transport context. The transport is advanced after each
 * stretch and corrected by each position event. Setting a state raises an atomic flag, which the
 * next run that reads the controls uses to take the port values as already known.
 */
#include "lv2/Lv2Synth.h"

#include "engine/DenormalGuard.h"
#include "plugin/Processor.h"

#include "public.sdk/source/common/memorystream.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace ambrel::lv2 {

using namespace Steinberg;
using Steinberg::Vst::AmbrelSynth::Processor;

namespace {
// The largest block the component is told about. It renders runs of any
// length in its internal blocks of 256 frames, so the figure sizes nothing.
constexpr int32 kMaxBlock = 8192;

// Compares bits, not values: a NaN held on a port equals itself and counts as a change only once,
// while 0.0 and -0.0 differ.
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
} // namespace

Lv2Synth::Lv2Synth(double sampleRate, const LV2_URID_Map& map) : rate(sampleRate) {
    auto u = [&](const char* uri) { return map.map(map.handle, uri); };
    // Filled by position, and all members have the same type, so the order must follow the
    // declaration of Urids; the compiler would not notice a swap.
    uris = Urids{u(LV2_ATOM__Object), u(LV2_ATOM__Blank),  u(LV2_ATOM__Float),      u(LV2_ATOM__Double),
                 u(LV2_ATOM__Int),    u(LV2_ATOM__Long),   u(LV2_ATOM__Chunk),      u(LV2_MIDI__MidiEvent),
                 u(LV2_TIME__Position), u(LV2_TIME__bar),  u(LV2_TIME__barBeat),    u(LV2_TIME__beatsPerBar),
                 u(LV2_TIME__beatUnit), u(LV2_TIME__beatsPerMinute), u(LV2_TIME__speed)};

    // The object starts with one reference, which the destructor releases. Bus arrangement and
    // setup come before activation, as VST 3 requires.
    component = new Processor();
    component->initialize(nullptr);
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    component->setBusArrangements(nullptr, 0, &stereo, 1);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kMaxBlock, sampleRate};
    component->setupProcessing(setup);

    // The ports start out as the values the component holds (its defaults).
    for (const ParamPort& p : paramPorts()) {
        Vst::AmbrelSynth::ParamCache& cache = component->cache(p.processorId);
        // Seeding with the component's own values means that a port still at its default writes
        // nothing in the first run, while a port the host has set differently is applied.
        lastControl[p.index - kFirstParamPort] =
            portValueOf(p, p.row->type == Vst::AmbrelSynth::ParamInfo::kFloat ? cache.getFloat(p.moduleId, p.paramId) : 0.0f,
                        p.row->type == Vst::AmbrelSynth::ParamInfo::kInt ? cache.getInt(p.moduleId, p.paramId) : 0);
    }
}

Lv2Synth::~Lv2Synth() {
    // Also covers a host that cleans up without deactivating; terminate has to come before the
    // last reference goes.
    component->setActive(false);
    component->terminate();
    component->release();
}

// Only stores the pointer; the data is read in run. Port 3 goes to controls[0], and an index past
// the last port is ignored.
void Lv2Synth::connect(uint32_t port, void* data) {
    if (port == kEventsPort)
        events = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == kOutLeftPort)
        outputs[0] = static_cast<float*>(data);
    else if (port == kOutRightPort)
        outputs[1] = static_cast<float*>(data);
    else if (port < kPortCount)
        controls[port - kFirstParamPort] = static_cast<const float*>(data);
}

void Lv2Synth::activate() {
    component->setActive(true);
    component->setProcessing(true);
}

void Lv2Synth::deactivate() {
    // The reverse of activate: processing stops before the component becomes inactive.
    component->setProcessing(false);
    component->setActive(false);
}

void Lv2Synth::readControls() {
    // Exchange reads and clears the flag in one step, so one state set is honoured by one run.
    // Acquire pairs with the release in setState.
    const bool adopt = adoptControls.exchange(false, std::memory_order_acq_rel);
    const auto ports = paramPorts();
    for (size_t i = 0; i < ports.size(); ++i) {
        if (!controls[i]) continue;
        const float value = *controls[i];
        if (sameBits(value, lastControl[i])) continue;
        // Recorded before the adopt test. If the last value was 0.2 and the port shows 0.5 after a
        // state was set, 0.5 is remembered but not applied, and the next run sees no change. A NaN
        // is likewise remembered and not tried again.
        lastControl[i] = value;
        uint32_t bits = 0;
        if (adopt || !plainBitsOfPortValue(ports[i], value, bits)) continue;
        component->cache(ports[i].processorId).storeFromState(ports[i].moduleId, ports[i].paramId, bits);
    }
}

// Accepts the four numeric atom types, since hosts differ in which they send. For a missing or
// other atom, out stays empty and the transport keeps its old value.
bool Lv2Synth::numberOf(const LV2_Atom* atom, std::optional<double>& out) const {
    if (!atom) return false;
    if (atom->type == uris.atomFloat)
        out = static_cast<double>(reinterpret_cast<const LV2_Atom_Float*>(atom)->body);
    else if (atom->type == uris.atomDouble)
        out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == uris.atomInt)
        out = static_cast<double>(reinterpret_cast<const LV2_Atom_Int*>(atom)->body);
    else if (atom->type == uris.atomLong)
        out = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else
        return false;
    return true;
}

bool Lv2Synth::positionOf(const LV2_Atom_Event* ev, PositionUpdate& out) const {
    if (ev->body.type != uris.atomObject && ev->body.type != uris.atomBlank) return false;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (obj->body.otype != uris.timePosition) return false;
    // These must start as null: the lookup below sets only the properties it finds. Its argument
    // list ends with the 0.
    const LV2_Atom *bar = nullptr, *beat = nullptr, *perBar = nullptr, *unit = nullptr, *bpm = nullptr,
                   *speed = nullptr;
    lv2_atom_object_get(obj, uris.timeBar, &bar, uris.timeBarBeat, &beat, uris.timeBeatsPerBar, &perBar,
                        uris.timeBeatUnit, &unit, uris.timeBeatsPerMinute, &bpm, uris.timeSpeed, &speed, 0);
    numberOf(bar, out.bar);
    numberOf(beat, out.barBeat);
    numberOf(perBar, out.beatsPerBar);
    numberOf(unit, out.beatUnit);
    numberOf(bpm, out.beatsPerMinute);
    numberOf(speed, out.speed);
    return true;
}

// Renders frames from (included) to to (excluded). The range must not be empty, because the
// offsets below use to - 1; run sees to that.
void Lv2Synth::renderStretch(uint32_t from, uint32_t to, bool last) {
    // The notes of this stretch by their frame (the last stretch also takes
    // any beyond the run, at its last frame).
    eventList.clear();
    for (const LV2_Atom_Event* ev = events ? lv2_atom_sequence_begin(&events->body) : nullptr;
         events && !lv2_atom_sequence_is_end(&events->body, events->atom.size, ev); ev = lv2_atom_sequence_next(ev)) {
        // All three message bytes are read below, so shorter messages are skipped.
        if (ev->body.type != uris.midiEvent || ev->body.size < 3) continue;
        const int64_t frame = std::max<int64_t>(ev->time.frames, 0);
        // A note exactly on a boundary belongs to the stretch that starts there, so no note is
        // delivered twice.
        if (frame < from || (frame >= to && !last)) continue;
        // The MIDI bytes follow the event header directly.
        const auto* msg = reinterpret_cast<const uint8_t*>(ev + 1);
        // The mask drops the channel, so notes of all 16 channels are played alike.
        const uint8_t status = msg[0] & 0xF0;
        // Offsets count from the start of the stretch: with from 64 and to 256, frame 100 gives
        // 36, and a late frame 300 gives 255 - 64 = 191.
        const auto offset = static_cast<int32>(std::min<int64_t>(frame, to - 1) - from);
        const auto pitch = static_cast<int16>(msg[1] & 0x7F);
        const float velocity = static_cast<float>(msg[2] & 0x7F) / 127.0f;
        // In MIDI a note-on with velocity 0 is a note-off; it is passed on with release velocity
        // 0.
        if (status == LV2_MIDI_MSG_NOTE_ON && (msg[2] & 0x7F) != 0)
            eventList.addNote(true, offset, pitch, velocity);
        else if (status == LV2_MIDI_MSG_NOTE_OFF || status == LV2_MIDI_MSG_NOTE_ON)
            eventList.addNote(false, offset, pitch, status == LV2_MIDI_MSG_NOTE_OFF ? velocity : 0.0f);
    }

    Vst::ProcessContext context = transport.context(rate);
    float* channels[2] = {outputs[0] + from, outputs[1] + from};
    Vst::AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = static_cast<int32>(to - from);
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputEvents = &eventList;
    data.processContext = &context;
    component->process(data);
    // After the process call, so that the context above describes the first frame of the stretch.
    // While rolling at 120 quarters per minute, 24000 frames at 48 kHz move the position by one
    // quarter.
    transport.advance(static_cast<int>(to - from), rate);
}

void Lv2Synth::run(uint32_t frames) {
    Vst::AmbrelSynth::DenormalGuard denormals;
    // Returns before anything is consumed: control changes and the adopt flag wait for a run with
    // both outputs connected.
    if (!outputs[0] || !outputs[1]) return;
    const LV2_Atom_Event* ev = events ? lv2_atom_sequence_begin(&events->body) : nullptr;
    auto isEnd = [&](const LV2_Atom_Event* e) {
        return !events || lv2_atom_sequence_is_end(&events->body, events->atom.size, e);
    };
    // Has to be handled before the loop below, where frames - 1 would wrap to 4294967295. The
    // controls are not read, so a pending adopt flag stays set.
    if (frames == 0) {
        // Nothing to render: only the transport moves.
        for (; !isEnd(ev); ev = lv2_atom_sequence_next(ev)) {
            PositionUpdate update;
            if (positionOf(ev, update)) transport.update(update);
        }
        return;
    }
    readControls();
    // One process call per stretch between two time:Position events, each
    // with the transport as the position before it left it.
    uint32_t from = 0;
    for (; !isEnd(ev); ev = lv2_atom_sequence_next(ev)) {
        PositionUpdate update;
        if (!positionOf(ev, update)) continue;
        // Limited to the last frame, so at least one frame is left for the final stretch.
        const auto at = static_cast<uint32_t>(std::clamp<int64_t>(ev->time.frames, 0, frames - 1));
        // With 256 frames and a position at 100, frames 0 to 99 are rendered first and 100 to 255
        // after the update. A position at frame 0, or at the same frame as the one before, only
        // updates the transport.
        if (at > from) {
            renderStretch(from, at, false);
            from = at;
        }
        transport.update(update);
    }
    renderStretch(from, frames, true);
}

std::vector<uint8_t> Lv2Synth::state() const {
    MemoryStream stream;
    component->getState(&stream);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.getData());
    // Copied out because the stream's buffer goes away with the stream.
    return std::vector<uint8_t>(bytes, bytes + stream.getSize());
}

bool Lv2Synth::setState(const uint8_t* data, size_t size) {
    // The stream works on the caller's bytes without taking them over; the cast is needed because
    // its constructor takes a non-const pointer.
    MemoryStream stream(const_cast<uint8_t*>(data), static_cast<TSize>(size));
    const bool ok = component->setState(&stream) == kResultOk;
    // Raised after the component has taken the state, so a run that sees the flag also sees the
    // writes made before it.
    adoptControls.store(true, std::memory_order_release);
    return ok;
}

} // namespace ambrel::lv2
