#pragma once

// The ports of the LV2 plug-in, derived from the two parameter tables: one
// atom input (MIDI and the host's time:Position), two audio outputs, then one
// control input per parameter in table order (synthesis table, then
// performance table; placeholder rows get no port). The UI and the Turtle
// generator use the same list, so port indices cannot drift apart.

#include "params/ParamInfo.h"

#include <cstdint>
#include <span>
#include <string>

namespace ambrel::lv2 {

inline constexpr uint32_t kEventsPort = 0;
inline constexpr uint32_t kOutLeftPort = 1;
inline constexpr uint32_t kOutRightPort = 2;
inline constexpr uint32_t kFirstParamPort = 3;
inline constexpr uint32_t kParamPortCount = 78;
inline constexpr uint32_t kPortCount = kFirstParamPort + kParamPortCount;

struct ParamPort {
    uint32_t index = 0;                 // LV2 port index
    uint32_t tag = 0;                   // the parameter's tag
    int32_t processorId = 0;
    int32_t moduleId = 0;
    int32_t paramId = 0;
    const Steinberg::Vst::AmbrelSynth::ParamInfo* row = nullptr;
    const std::string* moduleName = nullptr;
    std::string symbol;                 // e.g. "vcf_cutoff"
    std::string groupSymbol;            // e.g. "vcf"
};

// The 78 parameter ports in port order (entry i is port kFirstParamPort + i).
std::span<const ParamPort> paramPorts();
// The port of a tag, or null.
const ParamPort* portForTag(uint32_t tag);
// The port with that LV2 index, or null for the non-parameter ports.
const ParamPort* portForIndex(uint32_t index);

// A name as an LV2 symbol: lower case, every run of other characters than
// letters and digits one '_', none at the ends ("Mix|Resonance" -> "mix_resonance").
std::string symbolOf(const std::string& name);

// The port value a plain parameter value is shown as, and back: a float port
// carries the plain value, a stepped port the whole number.
float portValueOf(const ParamPort& port, float plainFloat, int32_t plainInt);

// The plain value a port value sets, as the bits of the parameter cache's
// value cell: limited to the row's range, a stepped port rounded to the
// nearest step. False for a NaN, which changes nothing.
bool plainBitsOfPortValue(const ParamPort& port, float portValue, uint32_t& bits);

} // namespace ambrel::lv2
