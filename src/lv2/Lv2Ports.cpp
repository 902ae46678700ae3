/*
 * Turns the parameter tables into one fixed list of control ports and answers lookups by tag and
 * by port index from it. The list is built on first use and then shared by every caller, and its
 * entries point into the tables instead of copying rows. The value conversions use an entry's row
 * to choose between whole-number and float handling.
 */
#include "lv2/Lv2Ports.h"

#include "params/ParamTables.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace ambrel::lv2 {

using Steinberg::Vst::AmbrelSynth::ParamInfo;
using Steinberg::Vst::AmbrelSynth::ProcessorInfo;

namespace {
std::vector<ParamPort> buildPorts() {
    std::vector<ParamPort> ports;
    for (int32_t processorId = 0; processorId < 2; ++processorId) {
        const ProcessorInfo& table = *Steinberg::Vst::AmbrelSynth::processorInfo(processorId);
        for (const auto& module : table.modules) {
            for (const auto& row : module.params) {
                if (row.type == ParamInfo::kNone) continue;
                ParamPort p;
                // The size before the push gives the index: the first parameter gets port 3, the
                // next port 4. Skipped rows leave no hole.
                p.index = kFirstParamPort + static_cast<uint32_t>(ports.size());
                // The tag packs the three ids: processor 1, module 2, parameter 3 give 1024 + 64 +
                // 3 = 1091. They stay distinct while module ids are below 32 and parameter ids
                // below 32.
                p.tag = static_cast<uint32_t>(processorId) * 1024u + static_cast<uint32_t>(module.id) * 32u +
                        static_cast<uint32_t>(row.id);
                p.processorId = processorId;
                p.moduleId = module.id;
                p.paramId = row.id;
                // Both loops go by reference, so these pointers lead to the tables themselves and
                // not to loop copies.
                p.row = &row;
                p.moduleName = &module.name;
                p.groupSymbol = symbolOf(module.name);
                p.symbol = p.groupSymbol + "_" + symbolOf(row.name);
                ports.push_back(std::move(p));
            }
        }
    }
    // Callers size their arrays by kParamPortCount, so a table change that alters the number must
    // stop here and not shift ports silently.
    if (ports.size() != kParamPortCount) throw std::logic_error("the tables do not give 78 parameter ports");
    return ports;
}

const std::vector<ParamPort>& ports() {
    static const std::vector<ParamPort> list = buildPorts();
    return list;
}
} // namespace

std::span<const ParamPort> paramPorts() { return ports(); }

const ParamPort* portForTag(uint32_t tag) {
    for (const ParamPort& p : ports())
        if (p.tag == tag) return &p;
    return nullptr;
}

const ParamPort* portForIndex(uint32_t index) {
    // Ports 3 to 80 map to entries 0 to 77. The lower test also keeps the subtraction from
    // wrapping.
    if (index < kFirstParamPort || index >= kPortCount) return nullptr;
    return &ports()[index - kFirstParamPort];
}

std::string symbolOf(const std::string& name) {
    std::string s;
    bool gap = false;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // The underscore is written only when another letter or digit follows, so "(Osc) 2!"
            // becomes "osc_2" with nothing at either end.
            if (gap && !s.empty()) s += '_';
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            gap = false;
        } else {
            gap = true;
        }
    }
    return s;
}

float portValueOf(const ParamPort& port, float plainFloat, int32_t plainInt) {
    return port.row->type == ParamInfo::kInt ? static_cast<float>(plainInt) : plainFloat;
}

bool plainBitsOfPortValue(const ParamPort& port, float portValue, uint32_t& bits) {
    // Must come first: fmax ignores a NaN operand, so a stepped port would otherwise jump to its
    // minimum.
    if (std::isnan(portValue)) return false;
    const ParamInfo& row = *port.row;
    if (row.type == ParamInfo::kInt) {
        const float limited = std::fmin(std::fmax(portValue, static_cast<float>(row.min.i)),
                                        static_cast<float>(row.max.i));
        // Limiting before rounding keeps infinities and huge values within what the integer can
        // hold. In a range of 0 to 3, 7.2 gives 3 and 1.5 gives 2, as lround takes halves away
        // from zero.
        bits = std::bit_cast<uint32_t>(static_cast<int32_t>(std::lround(limited)));
    } else {
        bits = std::bit_cast<uint32_t>(row.clampFloat(portValue));
    }
    return true;
}

} // namespace ambrel::lv2
