/*
 * Plays the part of a rolling host around one plug-in instance. The single Lv2World owns the lilv
 * world and the URID table, which the plug-in, the event writer and the state calls all share, so
 * an id means the same on both sides. Events are queued at absolute frames; rendering sorts them,
 * then for each block forges a sequence relative to position_, runs the plug-in and appends its
 * output. Since runOnly moves position_ on, the sequence for a block must be written before that
 * block runs.
 */
#include "lv2/Lv2TestHost.h"

#include "lv2/Lv2Ids.h"
#include "lv2/Lv2Ports.h"

#include "PresetValues.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ambrel::lv2::test {

UridMap::UridMap() {
    // The callbacks find this object through the raw pointer, so it must stay at one address while
    // a plug-in holds the features.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->unmap(id); };
}

LV2_URID UridMap::map(const char* uri) {
    // Ids count up from 1, as LV2 keeps 0 for "no URID". For a known URI emplace inserts nothing
    // and the first id comes back, and uris[id - 1] stays in step with the map.
    auto [it, inserted] = ids.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    if (inserted) uris.emplace_back(uri);
    return it->second;
}

const char* UridMap::unmap(LV2_URID id) const {
    return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
}

Lv2World& Lv2World::get() {
    static Lv2World world;
    return world;
}

Lv2World::Lv2World() {
    // The built bundle first, then the LV2 vocabularies (lv2-dev).
    setenv("LV2_PATH", AMBREL_TEST_LV2_DIR ":/usr/lib/lv2", 1);
    // lilv takes its search path from LV2_PATH, so the variable has to be set by now.
    w = lilv_world_new();
    lilv_world_load_all(w);
    LilvNode* uri = lilv_new_uri(w, kPluginUri);
    p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), uri);
    lilv_node_free(uri);
    if (!p) throw std::runtime_error("the built bundle's plug-in is not found");
    mapF = {LV2_URID__map, map.mapFeature()};
    unmapF = {LV2_URID__unmap, map.unmapFeature()};
    // Points at members of this object and ends in the null that LV2 requires of a feature array.
    featureList = {&mapF, &unmapF, nullptr};
}

Lv2Instance::Lv2Instance(double sampleRate, uint32_t blockSize, std::optional<double> t)
    : rate(sampleRate), block(blockSize), tempo(t), controls(kPortCount, 0.0f), sequence(8192),
      bufL(blockSize), bufR(blockSize) {
    Lv2World& world = Lv2World::get();
    inst = lilv_plugin_instantiate(world.plugin(), rate, world.features());
    if (!inst) throw std::runtime_error("instantiation failed");
    // Every control port at its default, as a host starts it.
    std::vector<float> defaults(kPortCount);
    lilv_plugin_get_port_ranges_float(world.plugin(), nullptr, nullptr, defaults.data());
    for (uint32_t i = kFirstParamPort; i < kPortCount; ++i) {
        controls[i] = defaults[i];
        // The plug-in keeps this address, so controls must never be resized after this; the same
        // goes for the sequence and output buffers below.
        lilv_instance_connect_port(inst, i, &controls[i]);
    }
    lilv_instance_connect_port(inst, kEventsPort, sequence.data());
    lilv_instance_connect_port(inst, kOutLeftPort, bufL.data());
    lilv_instance_connect_port(inst, kOutRightPort, bufR.data());
    lilv_instance_activate(inst);
}

Lv2Instance::~Lv2Instance() {
    lilv_instance_deactivate(inst);
    lilv_instance_free(inst);
}

float& Lv2Instance::control(const std::string& symbol) {
    // The reference leads straight into the connected array, so a value assigned to it is what the
    // plug-in reads at its next run.
    for (const ParamPort& p : paramPorts())
        if (p.symbol == symbol) return controls[p.index];
    throw std::invalid_argument("no port " + symbol);
}

Lv2Instance& Lv2Instance::noteOn(int64_t frame, int key, int velocity) {
    scheduled.push_back({frame, 0, key, velocity, 0.0});
    return *this;
}

Lv2Instance& Lv2Instance::noteOff(int64_t frame, int key) {
    scheduled.push_back({frame, 1, key, 0, 0.0});
    return *this;
}

Lv2Instance& Lv2Instance::position(int64_t frame, double quarters) {
    scheduled.push_back({frame, 2, 0, 0, quarters});
    return *this;
}

void Lv2Instance::writePosition(LV2_Atom_Forge& forge, int64_t frame, double quarters) {
    UridMap& u = Lv2World::get().urids();
    const double bar = std::floor(quarters / 4.0);
    lv2_atom_forge_frame_time(&forge, frame);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, u.map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, u.map(LV2_TIME__bar));
    lv2_atom_forge_long(&forge, static_cast<int64_t>(bar));
    lv2_atom_forge_key(&forge, u.map(LV2_TIME__barBeat));
    lv2_atom_forge_double(&forge, quarters - bar * 4.0);
    lv2_atom_forge_key(&forge, u.map(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, 4.0f);
    lv2_atom_forge_key(&forge, u.map(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, 4);
    lv2_atom_forge_key(&forge, u.map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, static_cast<float>(*tempo));
    lv2_atom_forge_key(&forge, u.map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, 1.0f);
    lv2_atom_forge_pop(&forge, &object);
}

void Lv2Instance::writeSequence(uint32_t n) {
    UridMap& u = Lv2World::get().urids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, u.mapFeature());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence.data()), sequence.size() * sizeof(uint64_t));
    LV2_Atom_Forge_Frame seq;
    lv2_atom_forge_sequence_head(&forge, &seq, 0);
    // Worked out from the absolute frame each time, so no rounding error builds up over blocks: at
    // 120 and 48000 Hz, frame 24000 is quarter 1.0.
    if (tempo) writePosition(forge, 0, static_cast<double>(position_) * (*tempo / (60.0 * rate)));
    for (const Scheduled& s : scheduled) {
        // Half-open window: with position_ 256 and n 256, frame 511 is written at offset 255 and
        // frame 512 waits for the next block. Events stay in the list after use and are skipped
        // here from then on.
        if (s.frame < position_ || s.frame >= position_ + n) continue;
        const int64_t at = s.frame - position_;
        if (s.kind == 2) {
            writePosition(forge, at, s.quarters);
            continue;
        }
        // The status byte carries no channel bits, so notes go out on the first MIDI channel.
        const uint8_t msg[3] = {static_cast<uint8_t>(s.kind == 0 ? LV2_MIDI_MSG_NOTE_ON : LV2_MIDI_MSG_NOTE_OFF),
                                static_cast<uint8_t>(s.key), static_cast<uint8_t>(s.velocity)};
        lv2_atom_forge_frame_time(&forge, at);
        lv2_atom_forge_atom(&forge, 3, u.map(LV2_MIDI__MidiEvent));
        // Pads the three bytes to the 8-byte boundary at which the next event must start, while
        // the atom's size stays 3.
        lv2_atom_forge_write(&forge, msg, 3);
    }
    lv2_atom_forge_pop(&forge, &seq);
}

void Lv2Instance::render(int64_t count) {
    // Sequence events must be in time order. The stable sort keeps events on the same frame in the
    // order they were queued, such as a note off before a new note on.
    std::stable_sort(scheduled.begin(), scheduled.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.frame < b.frame; });
    const int64_t end = position_ + count;
    while (position_ < end) {
        // The last block may be short: 600 frames in blocks of 256 run as 256, 256 and 88. Capping
        // at block also keeps the run within bufL and bufR.
        const auto n = static_cast<uint32_t>(std::min<int64_t>(block, end - position_));
        writeSequence(n);
        runOnly(n);
        outL.insert(outL.end(), bufL.begin(), bufL.begin() + n);
        outR.insert(outR.end(), bufR.begin(), bufR.begin() + n);
    }
}

namespace {
struct Stored {
    std::vector<uint8_t> bytes;
    LV2_URID key = 0, type = 0;
    uint32_t flags = 0;
};
} // namespace

std::vector<uint8_t> Lv2Instance::saveState() {
    const auto* iface = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
    if (!iface) throw std::runtime_error("no state interface");
    Stored stored;
    auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                    uint32_t flags) -> LV2_State_Status {
        auto& s = *static_cast<Stored*>(h);
        s.key = key, s.type = type, s.flags = flags;
        // Copies the bytes, since the plug-in's buffer need not outlive this call. A further store
        // call would replace the earlier one.
        s.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        return LV2_STATE_SUCCESS;
    };
    if (iface->save(lilv_instance_get_handle(inst), store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    Lv2World::get().features()) != LV2_STATE_SUCCESS)
        throw std::runtime_error("save failed");
    UridMap& u = Lv2World::get().urids();
    // Also catches a save that stored nothing: key is then still 0, which the map never hands out.
    if (stored.key != u.map(kStateKey) || stored.type != u.map(LV2_ATOM__Chunk))
        throw std::runtime_error("state stored under another key or type");
    return stored.bytes;
}

int Lv2Instance::restoreState(const std::vector<uint8_t>& bytes, LV2_URID type) {
    const auto* iface = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
    UridMap& u = Lv2World::get().urids();
    // Type 0 stands for the Chunk that saveState expects; another type lets a test offer the state
    // wrongly labelled.
    Stored stored{bytes, u.map(kStateKey), type ? type : u.map(LV2_ATOM__Chunk), LV2_STATE_IS_POD};
    auto retrieve = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* t, uint32_t* flags) -> const void* {
        auto& s = *static_cast<Stored*>(h);
        if (key != s.key) return nullptr;
        *size = s.bytes.size(), *t = s.type, *flags = s.flags;
        // Points into stored, which lives until restore has returned.
        return s.bytes.data();
    };
    return iface->restore(lilv_instance_get_handle(inst), retrieve, &stored, 0, Lv2World::get().features());
}

std::optional<std::vector<float>> portValuesOf(const std::vector<uint8_t>& state) {
    std::string why;
    const auto entries = presets::readComponentState(state, why);
    if (!entries) return std::nullopt;
    // A parameter the state does not mention stays at 0, not at its port default.
    std::vector<float> values(kPortCount, 0.0f);
    for (const ParamPort& p : paramPorts()) {
        for (const auto& e : *entries) {
            if (e.processorId == p.processorId && e.moduleId == p.moduleId && e.paramId == p.paramId)
                values[p.index] = e.type == 2 ? static_cast<float>(e.intValue) : e.floatValue;
        }
    }
    return values;
}

} // namespace ambrel::lv2::test
