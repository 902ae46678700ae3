#pragma once

// One instance of the LV2 plug-in: the VST 3 processor component, driven
// exactly as a VST 3 host drives it, so that both formats render the same
// samples. A run becomes one process call per stretch between two
// time:Position events; MIDI notes keep their frame. A control port whose
// value changed sets its plain value in the component's parameter cache the
// way a restored state does: the engine takes it at the next internal block,
// the block at which a VST 3 host's point at the start of the run is
// delivered, and exactly (a normalised value cannot carry every plain value
// of the -100..100 rows through the cache's conversion).

#include "lv2/Lv2Ports.h"
#include "lv2/Lv2EventList.h"
#include "lv2/Lv2Transport.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {
class Processor;
}

namespace ambrel::lv2 {

class Lv2Synth {
public:
    Lv2Synth(double sampleRate, const LV2_URID_Map& map);
    ~Lv2Synth();
    Lv2Synth(const Lv2Synth&) = delete;
    Lv2Synth& operator=(const Lv2Synth&) = delete;

    void connect(uint32_t port, void* data);
    void activate();
    void deactivate();
    void run(uint32_t frames);

    // The component state (1600 bytes), and setting it. After a state has been
    // set, the next run takes the control ports' values as they are without
    // turning them into changes: the state wins over ports the host has not
    // updated from it.
    std::vector<uint8_t> state() const;
    bool setState(const uint8_t* data, size_t size);

    Steinberg::Vst::AmbrelSynth::Processor& processor() { return *component; }

    struct Urids {
        LV2_URID atomObject, atomBlank, atomFloat, atomDouble, atomInt, atomLong, atomChunk;
        LV2_URID midiEvent, timePosition, timeBar, timeBarBeat, timeBeatsPerBar, timeBeatUnit,
            timeBeatsPerMinute, timeSpeed;
    };
    const Urids& urids() const { return uris; }

private:
    void readControls();
    void renderStretch(uint32_t from, uint32_t to, bool last);
    bool positionOf(const LV2_Atom_Event* ev, PositionUpdate& out) const;
    bool numberOf(const LV2_Atom* atom, std::optional<double>& out) const;

    Urids uris{};
    double rate;
    Steinberg::Vst::AmbrelSynth::Processor* component = nullptr;
    const LV2_Atom_Sequence* events = nullptr;
    float* outputs[2] = {nullptr, nullptr};
    std::array<const float*, kParamPortCount> controls{};
    std::array<float, kParamPortCount> lastControl{};
    std::atomic<bool> adoptControls{false};
    FixedEventList eventList;
    Transport transport;
};

} // namespace ambrel::lv2
