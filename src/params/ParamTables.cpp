#include "params/ParamTables.h"

namespace Steinberg::Vst::AmbrelSynth {

namespace {
using Labels = std::vector<std::string>;

const Labels& sixSources() {
    static const Labels l{"Value", "LFO1", "LFO2", "EG1", "EG2", "EG3"};
    return l;
}
const Labels& fiveSources() {
    static const Labels l{"LFO1", "LFO2", "EG1", "EG2", "EG3"};
    return l;
}
const Labels& zeroToTen() {
    static const Labels l{"0", "10"};
    return l;
}
const Labels& offOn() {
    static const Labels l{"Off", "On"};
    return l;
}
const Labels& lfoWaveforms() {
    static const Labels l{"Tri", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Sine"};
    return l;
}

ModuleInfo vco(const char* name, int32_t moduleId, int32_t syncSourceDefault, bool withDetune) {
    std::vector<ParamInfo> p{
        ParamInfo("Waveform", 0.0f, Labels{"Saw", "Square"}, 0),
        ParamInfo("Sub Osc", 0.0f, zeroToTen(), 1),
        ParamInfo("PulseWidth Mod Source", int32_t{0}, sixSources(), 2),
        ParamInfo("PulseWidth Mod", 0.5f, zeroToTen(), 3),
        ParamInfo("Sync Detune Mod Source", syncSourceDefault, sixSources(), 4),
        ParamInfo("Sync Detune Mod", 0.0f, zeroToTen(), 5),
    };
    if (withDetune) {
        p.emplace_back("Detune", int32_t{0}, int32_t{-12}, int32_t{12}, 6);
        p.emplace_back("Fine", -5.0f, -100.0f, 100.0f, Labels{"Flat", "Sharp"}, 7);
    }
    return ModuleInfo(name, std::move(p), moduleId);
}

ModuleInfo lfo(const char* name, int32_t moduleId) {
    return ModuleInfo(name,
                      {
                          ParamInfo("Waveform", int32_t{0}, lfoWaveforms(), 0),
                          ParamInfo("Rate", 0.5f, Labels{"Slow", "Fast"}, 1),
                          ParamInfo("Tempo Sync", int32_t{0}, offOn(), 2),
                      },
                      moduleId);
}

ModuleInfo envelope(const char* name, int32_t moduleId, bool withMode) {
    std::vector<ParamInfo> p{
        ParamInfo("Attack", 0.0f, 0),
        ParamInfo("Decay", 0.5f, 1),
        ParamInfo("Sustain", 1.0f, 2),
        ParamInfo("Release", 0.05f, 3),
    };
    int32_t next = 4;
    if (withMode) p.emplace_back("Mode", int32_t{0}, Labels{"Normal", "Invert"}, next++);
    p.emplace_back("Velocity Sens", 0.5f, zeroToTen(), next++);
    p.emplace_back("KB Tracking", 0.5f, zeroToTen(), next++);
    return ModuleInfo(name, std::move(p), moduleId);
}
} // namespace

const ProcessorInfo& polySynthInfo() {
    static const ProcessorInfo info(
        {
            vco("VCO 1", 0, 0, false),
            vco("VCO 2", 1, 2, true),
            lfo("LFO 1", 2),
            lfo("LFO 2", 3),
            ModuleInfo("MIX",
                       {
                           ParamInfo("VCO Balance", 0.5f, Labels{"1", "2"}, 0),
                           ParamInfo("Mix/Ring", 0.0f, Labels{"Mix", "Ring"}, 1),
                           ParamInfo("Noise", 0.0f, Labels{"Voiced", "Noise"}, 2),
                       },
                       4),
            ModuleInfo("PITCH",
                       {
                           ParamInfo("VCO", int32_t{1}, Labels{"1", "1+2", "2"}, 0),
                           ParamInfo("Modulation Mod Source", int32_t{0}, fiveSources(), 1),
                           ParamInfo("Modulation Mod", 0.0f, zeroToTen(), 2),
                       },
                       5),
            envelope("EG 1", 6, true),
            envelope("EG 2", 7, true),
            envelope("EG 3", 8, false),
            ModuleInfo("VCF",
                       {
                           ParamInfo("Slope", int32_t{1}, Labels{"12dB/Oct", "24dB/Oct"}, 0),
                           ParamInfo("Type", int32_t{0}, Labels{"SVF I", "SVF II", "T-Ladder"}, 1),
                           ParamInfo("Shape", 0.0f, Labels{"LowPass", "HiPass"}, 2),
                           ParamInfo("Resonance", 0.0f, 3),
                           ParamInfo("Cutoff", 0.75f, zeroToTen(), 4),
                           ParamInfo("EG 2", 0.0f, zeroToTen(), 5),
                           ParamInfo("Modulation Mod Source", int32_t{1}, fiveSources(), 6),
                           ParamInfo("Modulation Mod", 0.0f, zeroToTen(), 7),
                           ParamInfo("KB Tracking", 0.5f, zeroToTen(), 8),
                       },
                       9),
            ModuleInfo("VCA",
                       {
                           ParamInfo("KB Tracking", 0.3f, 0),
                           ParamInfo("Level", 0.75f, zeroToTen(), 1),
                           ParamInfo("Modulation Mod Source", int32_t{1}, fiveSources(), 2),
                           ParamInfo("Modulation Mod", 0.0f, zeroToTen(), 3),
                       },
                       10),
            ModuleInfo("Synthesis Global",
                       {
                           ParamInfo("Transpose", int32_t{0}, int32_t{-24}, int32_t{24}, 0),
                           ParamInfo("Fine", 0.0f, -100.0f, 100.0f, Labels{"Flat", "Sharp"}, 1),
                           ParamInfo("Portamento", 0.0f, zeroToTen(), 2),
                       },
                       11),
        },
        kSynthesisProcessorId);
    return info;
}

const ProcessorInfo& performanceInfo() {
    static const ProcessorInfo info(
        {
            ModuleInfo("Performance Global",
                       {
                           ParamInfo("obsolete", 0),
                           ParamInfo("obsolete", 1),
                           ParamInfo("Poly-mode", int32_t{1}, Labels{"Mono", "Poly", "Unisono"}, 2),
                           ParamInfo("Unisono Detune", 0.25f, 3),
                       },
                       0),
            ModuleInfo("ARP",
                       {
                           ParamInfo("Mode", int32_t{0}, Labels{"Off", "Up", "Down", "Up & Down", "Random"}, 0),
                           ParamInfo("Range", int32_t{1}, int32_t{1}, int32_t{3}, 1),
                           ParamInfo("Latch Mode", int32_t{0}, Labels{"Off", "1", "2"}, 2),
                           ParamInfo("Rate", int32_t{3},
                                     Labels{"ArpRate0", "ArpRate1", "ArpRate2", "ArpRate3", "ArpRate4", "ArpRate5",
                                            "ArpRate6"},
                                     3),
                       },
                       1),
            ModuleInfo("Delay",
                       {
                           ParamInfo("Mode", int32_t{0}, Labels{"Normal", "Cross", "Ping-Pong"}, 0),
                           ParamInfo("Time L", 1.0f, 1),
                           ParamInfo("Time R", 1.0f, 2),
                           ParamInfo("Tempo Sync", int32_t{0}, offOn(), 3),
                           ParamInfo("Feedback", 0.5f, 4),
                           ParamInfo("Mix", 0.0f, 5),
                       },
                       2),
            ModuleInfo("Mod FX",
                       {
                           ParamInfo("Mode", int32_t{0}, Labels{"Chorus", "Phaser"}, 0),
                           ParamInfo("Depth", 0.5f, 1),
                           ParamInfo("Rate", 0.5f, 2),
                           // One control, two meanings: the chorus mix or the phaser resonance.
                           ParamInfo("Mix|Resonance", 0.0f, 3),
                       },
                       3),
        },
        kPerformanceProcessorId);
    return info;
}

const ProcessorInfo* processorInfo(int32_t processorId) {
    if (processorId == kSynthesisProcessorId) return &polySynthInfo();
    if (processorId == kPerformanceProcessorId) return &performanceInfo();
    return nullptr;
}

} // namespace Steinberg::Vst::AmbrelSynth
