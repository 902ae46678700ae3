#include "lv2/Lv2Ports.h"
#include "lv2/Lv2Synth.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace ambrel::lv2 {
namespace {

constexpr uint32_t kRun = 256;

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
}

// One 256-frame run of the LV2 plug-in, as BM_ComponentHostBlock runs the
// component beneath it: the port reading, the atom sequence (empty, or a
// time:Position at its start as a rolling host sends it) and the process call.
void BM_Lv2Run(benchmark::State& state) {
    const bool withPosition = state.range(0) != 0;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{&ids, mapUri};
    Lv2Synth synth(48000.0, map);

    std::vector<float> controls(kPortCount);
    for (const ParamPort& p : paramPorts())
        controls[p.index] = p.row->type == Steinberg::Vst::AmbrelSynth::ParamInfo::kInt
                                ? static_cast<float>(p.row->defaultValue.i)
                                : p.row->defaultValue.f;
    for (uint32_t i = kFirstParamPort; i < kPortCount; ++i) synth.connect(i, &controls[i]);
    std::vector<float> left(kRun), right(kRun);
    synth.connect(kOutLeftPort, left.data());
    synth.connect(kOutRightPort, right.data());
    std::vector<uint64_t> sequence(512);
    synth.connect(kEventsPort, sequence.data());
    synth.activate();

    // The sequence stays as written: every run reads the same events (with a
    // position, the transport stands at beat 1.5 of a rolling bar).
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence.data()), sequence.size() * 8);
    LV2_Atom_Forge_Frame seq;
    lv2_atom_forge_sequence_head(&forge, &seq, 0);
    if (withPosition) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, map.map(map.handle, LV2_TIME__Position));
        lv2_atom_forge_key(&forge, map.map(map.handle, LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, 1.5f);
        lv2_atom_forge_key(&forge, map.map(map.handle, LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, 120.0f);
        lv2_atom_forge_key(&forge, map.map(map.handle, LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &seq);

    for (auto _ : state) {
        synth.run(kRun);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(withPosition ? "items = 256-frame runs, a time:Position in each"
                                : "items = 256-frame runs, no events");
    synth.deactivate();
}
BENCHMARK(BM_Lv2Run)->Arg(0)->Arg(1);

} // namespace
} // namespace ambrel::lv2
