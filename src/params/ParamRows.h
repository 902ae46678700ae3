#pragma once

// The rows of the two parameter tables as compile-time data, and one named
// constant per parameter (param::vcf::cutoff, param::delay::timeL, ...) found
// by module and parameter name in these same rows. The run-time tables
// (ParamTables.h) are built from this data; code that talks about one
// particular parameter uses the constants, so inserting or moving a row
// cannot send a value to the wrong parameter, and a renamed row fails to
// compile where it is used.

#include "params/ParamInfo.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace Steinberg::Vst::AmbrelSynth {

// Processor ids: the synthesis table is 0, the performance table 1.
constexpr int32_t kSynthesisProcessorId = 0;
constexpr int32_t kPerformanceProcessorId = 1;

namespace rowdata {

using Labels = std::span<const std::string_view>;

// One row: what ParamInfo holds, as constants. A float row uses the float
// fields, an int row the int fields, a placeholder neither.
struct Row {
    std::string_view name;
    int32_t type = ParamInfo::kNone;
    Labels labels{};
    float defaultFloat = 0.0f, minFloat = 0.0f, maxFloat = 0.0f;
    int32_t defaultInt = 0, minInt = 0, maxInt = 0;
    int32_t id = -1;
};

struct Module {
    std::string_view name;
    std::span<const Row> rows;
    int32_t id = -1;
};

struct Processor {
    std::span<const Module> modules;
    int32_t id = -1;
};

// The row kinds, as the ParamInfo constructors make them.
// Placeholder row without a value.
constexpr Row none(std::string_view name, int32_t id) { return Row{.name = name, .id = id}; }
// Discrete row whose range is given by its labels (0 .. labels - 1).
constexpr Row intList(std::string_view name, int32_t def, Labels labels, int32_t id) {
    return Row{.name = name, .type = ParamInfo::kInt, .labels = labels, .defaultInt = def, .minInt = 0,
               .maxInt = static_cast<int32_t>(labels.size()) - 1, .id = id};
}
// Discrete row with an explicit range.
constexpr Row intRange(std::string_view name, int32_t def, int32_t lo, int32_t hi, int32_t id) {
    return Row{.name = name, .type = ParamInfo::kInt, .defaultInt = def, .minInt = lo, .maxInt = hi, .id = id};
}
// Continuous row with explicit range and end texts.
constexpr Row floatRange(std::string_view name, float def, float lo, float hi, Labels labels, int32_t id) {
    return Row{.name = name, .type = ParamInfo::kFloat, .labels = labels, .defaultFloat = def, .minFloat = lo,
               .maxFloat = hi, .id = id};
}
// Continuous row with explicit range.
constexpr Row floatRange(std::string_view name, float def, float lo, float hi, int32_t id) {
    return floatRange(name, def, lo, hi, Labels{}, id);
}
// Continuous row 0..1 with texts for its two ends.
constexpr Row unit(std::string_view name, float def, Labels labels, int32_t id) {
    return floatRange(name, def, 0.0f, 1.0f, labels, id);
}
// Continuous row 0..1.
constexpr Row unit(std::string_view name, float def, int32_t id) { return floatRange(name, def, 0.0f, 1.0f, id); }

inline constexpr std::string_view kSixSources[] = {"Value", "LFO1", "LFO2", "EG1", "EG2", "EG3"};
inline constexpr std::string_view kFiveSources[] = {"LFO1", "LFO2", "EG1", "EG2", "EG3"};
inline constexpr std::string_view kZeroToTen[] = {"0", "10"};
inline constexpr std::string_view kOffOn[] = {"Off", "On"};
inline constexpr std::string_view kFlatSharp[] = {"Flat", "Sharp"};
inline constexpr std::string_view kLfoWaveforms[] = {"Tri", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Sine"};
inline constexpr std::string_view kVcoWaveforms[] = {"Saw", "Square"};
inline constexpr std::string_view kEgModes[] = {"Normal", "Invert"};

inline constexpr std::string_view kLfoRateEnds[] = {"Slow", "Fast"};
inline constexpr std::string_view kBalanceEnds[] = {"1", "2"};
inline constexpr std::string_view kMixRingEnds[] = {"Mix", "Ring"};
inline constexpr std::string_view kNoiseEnds[] = {"Voiced", "Noise"};
inline constexpr std::string_view kPitchVcos[] = {"1", "1+2", "2"};
inline constexpr std::string_view kVcfSlopes[] = {"12dB/Oct", "24dB/Oct"};
inline constexpr std::string_view kVcfTypes[] = {"SVF I", "SVF II", "T-Ladder"};
inline constexpr std::string_view kVcfShapeEnds[] = {"LowPass", "HiPass"};
inline constexpr std::string_view kPolyModes[] = {"Mono", "Poly", "Unisono"};
inline constexpr std::string_view kArpModes[] = {"Off", "Up", "Down", "Up & Down", "Random"};
inline constexpr std::string_view kArpLatchModes[] = {"Off", "1", "2"};
inline constexpr std::string_view kArpRates[] = {"ArpRate0", "ArpRate1", "ArpRate2", "ArpRate3",
                                                 "ArpRate4", "ArpRate5", "ArpRate6"};
inline constexpr std::string_view kDelayModes[] = {"Normal", "Cross", "Ping-Pong"};
inline constexpr std::string_view kModFxModes[] = {"Chorus", "Phaser"};

// "VCO 1" has six rows, "VCO 2" adds "Detune" and "Fine".
template <bool kWithDetune>
constexpr auto vco(int32_t syncSourceDefault) {
    std::array<Row, kWithDetune ? 8 : 6> r{};
    r[0] = unit("Waveform", 0.0f, kVcoWaveforms, 0);
    r[1] = unit("Sub Osc", 0.0f, kZeroToTen, 1);
    r[2] = intList("PulseWidth Mod Source", 0, kSixSources, 2);
    r[3] = unit("PulseWidth Mod", 0.5f, kZeroToTen, 3);
    r[4] = intList("Sync Detune Mod Source", syncSourceDefault, kSixSources, 4);
    r[5] = unit("Sync Detune Mod", 0.0f, kZeroToTen, 5);
    if constexpr (kWithDetune) {
        r[6] = intRange("Detune", 0, -12, 12, 6);
        r[7] = floatRange("Fine", -5.0f, -100.0f, 100.0f, kFlatSharp, 7);
    }
    return r;
}

constexpr std::array<Row, 3> lfo() {
    return {intList("Waveform", 0, kLfoWaveforms, 0), unit("Rate", 0.5f, kLfoRateEnds, 1),
            intList("Tempo Sync", 0, kOffOn, 2)};
}

// "EG 1" and "EG 2" have "Mode" after "Release"; "EG 3" has none, so its
// later rows sit one place earlier.
template <bool kWithMode>
constexpr auto envelope() {
    std::array<Row, kWithMode ? 7 : 6> r{};
    r[0] = unit("Attack", 0.0f, 0);
    r[1] = unit("Decay", 0.5f, 1);
    r[2] = unit("Sustain", 1.0f, 2);
    r[3] = unit("Release", 0.05f, 3);
    int32_t next = 4;
    if constexpr (kWithMode) {
        r[4] = intList("Mode", 0, kEgModes, next);
        ++next;
    }
    r[static_cast<size_t>(next)] = unit("Velocity Sens", 0.5f, kZeroToTen, next);
    ++next;
    r[static_cast<size_t>(next)] = unit("KB Tracking", 0.5f, kZeroToTen, next);
    return r;
}


// The synthesis table: 12 modules, 62 parameters.
inline constexpr auto kVco1 = vco<false>(0);
inline constexpr auto kVco2 = vco<true>(2);
inline constexpr auto kLfo = lfo();
inline constexpr Row kMix[] = {
    unit("VCO Balance", 0.5f, kBalanceEnds, 0),
    unit("Mix/Ring", 0.0f, kMixRingEnds, 1),
    unit("Noise", 0.0f, kNoiseEnds, 2),
};
inline constexpr Row kPitch[] = {
    intList("VCO", 1, kPitchVcos, 0),
    intList("Modulation Mod Source", 0, kFiveSources, 1),
    unit("Modulation Mod", 0.0f, kZeroToTen, 2),
};
inline constexpr auto kEgWithMode = envelope<true>();
inline constexpr auto kEgWithoutMode = envelope<false>();
inline constexpr Row kVcf[] = {
    intList("Slope", 1, kVcfSlopes, 0),
    intList("Type", 0, kVcfTypes, 1),
    unit("Shape", 0.0f, kVcfShapeEnds, 2),
    unit("Resonance", 0.0f, 3),
    unit("Cutoff", 0.75f, kZeroToTen, 4),
    unit("EG 2", 0.0f, kZeroToTen, 5),
    intList("Modulation Mod Source", 1, kFiveSources, 6),
    unit("Modulation Mod", 0.0f, kZeroToTen, 7),
    unit("KB Tracking", 0.5f, kZeroToTen, 8),
};
inline constexpr Row kVca[] = {
    unit("KB Tracking", 0.3f, 0),
    unit("Level", 0.75f, kZeroToTen, 1),
    intList("Modulation Mod Source", 1, kFiveSources, 2),
    unit("Modulation Mod", 0.0f, kZeroToTen, 3),
};
inline constexpr Row kSynthesisGlobal[] = {
    intRange("Transpose", 0, -24, 24, 0),
    floatRange("Fine", 0.0f, -100.0f, 100.0f, kFlatSharp, 1),
    unit("Portamento", 0.0f, kZeroToTen, 2),
};
inline constexpr Module kSynthesisModules[] = {
    {"VCO 1", kVco1, 0},
    {"VCO 2", kVco2, 1},
    {"LFO 1", kLfo, 2},
    {"LFO 2", kLfo, 3},
    {"MIX", kMix, 4},
    {"PITCH", kPitch, 5},
    {"EG 1", kEgWithMode, 6},
    {"EG 2", kEgWithMode, 7},
    {"EG 3", kEgWithoutMode, 8},
    {"VCF", kVcf, 9},
    {"VCA", kVca, 10},
    {"Synthesis Global", kSynthesisGlobal, 11},
};
inline constexpr Processor kSynthesis{kSynthesisModules, kSynthesisProcessorId};

// The performance table: 4 modules, 18 rows (16 parameters, 2 placeholders).
inline constexpr Row kPerformanceGlobal[] = {
    none("obsolete", 0),
    none("obsolete", 1),
    intList("Poly-mode", 1, kPolyModes, 2),
    unit("Unisono Detune", 0.25f, 3),
};
inline constexpr Row kArp[] = {
    intList("Mode", 0, kArpModes, 0),
    intRange("Range", 1, 1, 3, 1),
    intList("Latch Mode", 0, kArpLatchModes, 2),
    intList("Rate", 3, kArpRates, 3),
};
inline constexpr Row kDelay[] = {
    intList("Mode", 0, kDelayModes, 0),
    unit("Time L", 1.0f, 1),
    unit("Time R", 1.0f, 2),
    intList("Tempo Sync", 0, kOffOn, 3),
    unit("Feedback", 0.5f, 4),
    unit("Mix", 0.0f, 5),
};
inline constexpr Row kModFx[] = {
    intList("Mode", 0, kModFxModes, 0),
    unit("Depth", 0.5f, 1),
    unit("Rate", 0.5f, 2),
    // One control, two meanings: the chorus mix or the phaser resonance.
    unit("Mix|Resonance", 0.0f, 3),
};
inline constexpr Module kPerformanceModules[] = {
    {"Performance Global", kPerformanceGlobal, 0},
    {"ARP", kArp, 1},
    {"Delay", kDelay, 2},
    {"Mod FX", kModFx, 3},
};
inline constexpr Processor kPerformance{kPerformanceModules, kPerformanceProcessorId};

// What the tags and the value tables rely on: ids are positions, a tag has
// five bits for the module and five for the parameter, a discrete list spans
// its labels, defaults lie inside their ranges, and a name picks one row of
// its module (placeholders aside) and one module of its table.
constexpr bool wellFormed(const Processor& table) {
    if (table.modules.size() > 32) return false;
    for (size_t m = 0; m < table.modules.size(); ++m) {
        const Module& module = table.modules[m];
        if (module.id != static_cast<int32_t>(m) || module.rows.size() > 32) return false;
        for (size_t other = 0; other < m; ++other)
            if (table.modules[other].name == module.name) return false;
        for (size_t p = 0; p < module.rows.size(); ++p) {
            const Row& row = module.rows[p];
            if (row.id != static_cast<int32_t>(p)) return false;
            if (row.type == ParamInfo::kInt) {
                if (!(row.minInt <= row.defaultInt && row.defaultInt <= row.maxInt)) return false;
                if (!row.labels.empty() && row.maxInt - row.minInt + 1 != static_cast<int32_t>(row.labels.size()))
                    return false;
            } else if (row.type == ParamInfo::kFloat) {
                if (!(row.minFloat <= row.defaultFloat && row.defaultFloat <= row.maxFloat)) return false;
            } else {
                continue;
            }
            for (size_t other = 0; other < p; ++other)
                if (module.rows[other].type != ParamInfo::kNone && module.rows[other].name == row.name) return false;
        }
    }
    return true;
}
static_assert(wellFormed(kSynthesis));
static_assert(wellFormed(kPerformance));

} // namespace rowdata

namespace param {

// One parameter's identity: where it sits in the tables and the tag the host
// knows it by.
struct Id {
    int32_t processorId = -1;
    int32_t moduleId = -1;
    int32_t paramId = -1;
    uint32_t tag = 0;
};

namespace detail {
// The module of this name; a name not in the table fails to compile.
constexpr int32_t moduleId(const rowdata::Processor& table, std::string_view module) {
    for (const rowdata::Module& m : table.modules)
        if (m.name == module) return m.id;
    throw "no module of this name in the table";
}
// The row of this name in that module; a name not in the module fails to compile.
constexpr Id find(const rowdata::Processor& table, std::string_view module, std::string_view name) {
    const rowdata::Module& m = table.modules[static_cast<size_t>(moduleId(table, module))];
    for (const rowdata::Row& row : m.rows)
        if (row.type != ParamInfo::kNone && row.name == name)
            return Id{table.id, m.id, row.id, makeTag(table.id, m.id, row.id)};
    throw "no parameter of this name in the module";
}
} // namespace detail

#define AMBREL_MODULE(table, moduleName)                                                                \
    inline constexpr int32_t processorId = rowdata::table.id;                                          \
    inline constexpr int32_t moduleId = detail::moduleId(rowdata::table, moduleName);                  \
    constexpr Id row(std::string_view name) { return detail::find(rowdata::table, moduleName, name); }

namespace vco1 {
AMBREL_MODULE(kSynthesis, "VCO 1")
inline constexpr Id waveform = row("Waveform");
inline constexpr Id subOsc = row("Sub Osc");
inline constexpr Id pulseWidthModSource = row("PulseWidth Mod Source");
inline constexpr Id pulseWidthMod = row("PulseWidth Mod");
inline constexpr Id syncDetuneModSource = row("Sync Detune Mod Source");
inline constexpr Id syncDetuneMod = row("Sync Detune Mod");
} // namespace vco1

namespace vco2 {
AMBREL_MODULE(kSynthesis, "VCO 2")
inline constexpr Id waveform = row("Waveform");
inline constexpr Id subOsc = row("Sub Osc");
inline constexpr Id pulseWidthModSource = row("PulseWidth Mod Source");
inline constexpr Id pulseWidthMod = row("PulseWidth Mod");
inline constexpr Id syncDetuneModSource = row("Sync Detune Mod Source");
inline constexpr Id syncDetuneMod = row("Sync Detune Mod");
inline constexpr Id detune = row("Detune");
inline constexpr Id fine = row("Fine");
} // namespace vco2

namespace lfo1 {
AMBREL_MODULE(kSynthesis, "LFO 1")
inline constexpr Id waveform = row("Waveform");
inline constexpr Id rate = row("Rate");
inline constexpr Id tempoSync = row("Tempo Sync");
} // namespace lfo1

namespace lfo2 {
AMBREL_MODULE(kSynthesis, "LFO 2")
inline constexpr Id waveform = row("Waveform");
inline constexpr Id rate = row("Rate");
inline constexpr Id tempoSync = row("Tempo Sync");
} // namespace lfo2

namespace mix {
AMBREL_MODULE(kSynthesis, "MIX")
inline constexpr Id vcoBalance = row("VCO Balance");
inline constexpr Id mixRing = row("Mix/Ring");
inline constexpr Id noise = row("Noise");
} // namespace mix

namespace pitch {
AMBREL_MODULE(kSynthesis, "PITCH")
inline constexpr Id vco = row("VCO");
inline constexpr Id modulationModSource = row("Modulation Mod Source");
inline constexpr Id modulationMod = row("Modulation Mod");
} // namespace pitch

namespace eg1 {
AMBREL_MODULE(kSynthesis, "EG 1")
inline constexpr Id attack = row("Attack");
inline constexpr Id decay = row("Decay");
inline constexpr Id sustain = row("Sustain");
inline constexpr Id release = row("Release");
inline constexpr Id mode = row("Mode");
inline constexpr Id velocitySens = row("Velocity Sens");
inline constexpr Id kbTracking = row("KB Tracking");
} // namespace eg1

namespace eg2 {
AMBREL_MODULE(kSynthesis, "EG 2")
inline constexpr Id attack = row("Attack");
inline constexpr Id decay = row("Decay");
inline constexpr Id sustain = row("Sustain");
inline constexpr Id release = row("Release");
inline constexpr Id mode = row("Mode");
inline constexpr Id velocitySens = row("Velocity Sens");
inline constexpr Id kbTracking = row("KB Tracking");
} // namespace eg2

namespace eg3 {
AMBREL_MODULE(kSynthesis, "EG 3")
inline constexpr Id attack = row("Attack");
inline constexpr Id decay = row("Decay");
inline constexpr Id sustain = row("Sustain");
inline constexpr Id release = row("Release");
inline constexpr Id velocitySens = row("Velocity Sens");
inline constexpr Id kbTracking = row("KB Tracking");
} // namespace eg3

namespace vcf {
AMBREL_MODULE(kSynthesis, "VCF")
inline constexpr Id slope = row("Slope");
inline constexpr Id type = row("Type");
inline constexpr Id shape = row("Shape");
inline constexpr Id resonance = row("Resonance");
inline constexpr Id cutoff = row("Cutoff");
inline constexpr Id eg2 = row("EG 2");
inline constexpr Id modulationModSource = row("Modulation Mod Source");
inline constexpr Id modulationMod = row("Modulation Mod");
inline constexpr Id kbTracking = row("KB Tracking");
} // namespace vcf

namespace vca {
AMBREL_MODULE(kSynthesis, "VCA")
inline constexpr Id kbTracking = row("KB Tracking");
inline constexpr Id level = row("Level");
inline constexpr Id modulationModSource = row("Modulation Mod Source");
inline constexpr Id modulationMod = row("Modulation Mod");
} // namespace vca

namespace synthesisGlobal {
AMBREL_MODULE(kSynthesis, "Synthesis Global")
inline constexpr Id transpose = row("Transpose");
inline constexpr Id fine = row("Fine");
inline constexpr Id portamento = row("Portamento");
} // namespace synthesisGlobal

namespace performanceGlobal {
AMBREL_MODULE(kPerformance, "Performance Global")
inline constexpr Id polyMode = row("Poly-mode");
inline constexpr Id unisonoDetune = row("Unisono Detune");
} // namespace performanceGlobal

namespace arp {
AMBREL_MODULE(kPerformance, "ARP")
inline constexpr Id mode = row("Mode");
inline constexpr Id range = row("Range");
inline constexpr Id latchMode = row("Latch Mode");
inline constexpr Id rate = row("Rate");
} // namespace arp

namespace delay {
AMBREL_MODULE(kPerformance, "Delay")
inline constexpr Id mode = row("Mode");
inline constexpr Id timeL = row("Time L");
inline constexpr Id timeR = row("Time R");
inline constexpr Id tempoSync = row("Tempo Sync");
inline constexpr Id feedback = row("Feedback");
inline constexpr Id mix = row("Mix");
} // namespace delay

namespace modFx {
AMBREL_MODULE(kPerformance, "Mod FX")
inline constexpr Id mode = row("Mode");
inline constexpr Id depth = row("Depth");
inline constexpr Id rate = row("Rate");
inline constexpr Id mixResonance = row("Mix|Resonance");
} // namespace modFx

#undef AMBREL_MODULE

} // namespace param
} // namespace Steinberg::Vst::AmbrelSynth
