/*
 * Turns the host's 0..1 values into plain parameter values and back, and looks up parameter
 * descriptions by name or position. Each constructor sets the type and stores default, min and max
 * in the matching union member, and the conversions read that member without checking the type, so
 * the caller must pick the float or int version that fits the row. Failed name look-ups yield
 * shared placeholders; a failed positional look-up yields null.
 */
#include "params/ParamInfo.h"

#include <cmath>
#include <utility>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// The argument's type selects the overload and so the union member written; an integer passed for
// a continuous row would leave its bits to be misread as a float.
ParamNumber number(float f) {
    ParamNumber n;
    n.f = f;
    return n;
}
ParamNumber number(int32_t i) {
    ParamNumber n;
    n.i = i;
    return n;
}
// The host's value limited to 0..1; NaN counts as 0.
float unitFloat(double normalized) {
    float v = static_cast<float>(normalized);
    // Written as a negated test because NaN fails every comparison: v < 0.0f would let it through.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
} // namespace

ParamInfo::ParamInfo(std::string n, int32_t i) : name(std::move(n)), type(kNone), id(i) {}

// The maximum reads the member labels, not the moved-from l, which works because labels is
// declared before max. Six labels give the range 0..5.
ParamInfo::ParamInfo(std::string n, int32_t def, std::vector<std::string> l, int32_t i)
    : name(std::move(n)), type(kInt), labels(std::move(l)), defaultValue(number(def)), min(number(int32_t{0})),
      max(number(static_cast<int32_t>(labels.size()) - 1)), id(i) {}

ParamInfo::ParamInfo(std::string n, int32_t def, int32_t lo, int32_t hi, int32_t i)
    : name(std::move(n)), type(kInt), defaultValue(number(def)), min(number(lo)), max(number(hi)), id(i) {}

ParamInfo::ParamInfo(std::string n, float def, std::vector<std::string> l, int32_t i)
    : name(std::move(n)), type(kFloat), labels(std::move(l)), defaultValue(number(def)), min(number(0.0f)),
      max(number(1.0f)), id(i) {}

ParamInfo::ParamInfo(std::string n, float def, float lo, float hi, std::vector<std::string> l, int32_t i)
    : name(std::move(n)), type(kFloat), labels(std::move(l)), defaultValue(number(def)), min(number(lo)),
      max(number(hi)), id(i) {}

ParamInfo::ParamInfo(std::string n, float def, int32_t i)
    : name(std::move(n)), type(kFloat), defaultValue(number(def)), min(number(0.0f)), max(number(1.0f)), id(i) {}

ParamInfo::ParamInfo(std::string n, float def, float lo, float hi, int32_t i)
    : name(std::move(n)), type(kFloat), defaultValue(number(def)), min(number(lo)), max(number(hi)), id(i) {}

// Built on the first call and kept until program exit, so the returned reference stays usable.
const ParamInfo& ParamInfo::invalid() {
    static const ParamInfo info("invalid", -1);
    return info;
}

float ParamInfo::toPlainFloat(double normalized) const {
    return min.f + (max.f - min.f) * unitFloat(normalized);
}

// Splits 0..1 into equal steps, one per value: for 1..3 the span is 3, so 0.5 gives 1 + 1 = 2. An
// input of 1.0 gives 4, which the last line brings back to 3.
int32_t ParamInfo::toPlainInt(double normalized) const {
    const float span = static_cast<float>(max.i - min.i + 1);
    const int32_t n = min.i + static_cast<int32_t>(span * unitFloat(normalized));
    return n > max.i ? max.i : n;
}

double ParamInfo::toNormalized(float plain) const {
    return static_cast<double>((plain - min.f) / (max.f - min.f));
}

// Divides by max - min, one less than the span in toPlainInt, so both ends map to exactly 0 and 1.
// For -12..12, plain 0 becomes 12 / 24 = 0.5. The range must hold more than one value.
double ParamInfo::toNormalized(int32_t plain) const {
    // The difference in 64 bits: a value from a corrupt state may be far outside the range.
    const int64_t offset = static_cast<int64_t>(plain) - min.i;
    return static_cast<double>(static_cast<float>(offset) / static_cast<float>(max.i - min.i));
}

float ParamInfo::clampFloat(float plain) const {
    // NaN would fail both range tests below and be returned unchanged.
    if (std::isnan(plain)) return defaultValue.f;
    if (plain < min.f) return min.f;
    return plain > max.f ? max.f : plain;
}

int32_t ParamInfo::clampInt(int32_t plain) const {
    if (plain < min.i) return min.i;
    return plain > max.i ? max.i : plain;
}

ModuleInfo::ModuleInfo(std::string n, std::vector<ParamInfo> p, int32_t i)
    : name(std::move(n)), params(std::move(p)), id(i) {}

const ModuleInfo& ModuleInfo::invalid() {
    static const ModuleInfo info("invalid", {}, -1);
    return info;
}

const ParamInfo& ModuleInfo::operator[](const std::string& paramName) const {
    for (const auto& p : params)
        if (p.name == paramName) return p;
    return ParamInfo::invalid();
}

ProcessorInfo::ProcessorInfo(std::vector<ModuleInfo> m, int32_t i) : modules(std::move(m)), id(i) {}

// An unknown module gives one with no parameters, so a chained look-up by parameter name still
// ends at ParamInfo::invalid().
const ModuleInfo& ProcessorInfo::operator[](const std::string& moduleName) const {
    for (const auto& m : modules)
        if (m.name == moduleName) return m;
    return ModuleInfo::invalid();
}

const ParamInfo* ProcessorInfo::find(int32_t moduleId, int32_t paramId) const {
    if (moduleId < 0 || paramId < 0 || static_cast<size_t>(moduleId) >= modules.size()) return nullptr;
    const auto& params = modules[static_cast<size_t>(moduleId)].params;
    // The limit is this module's own row count, which differs between modules.
    if (static_cast<size_t>(paramId) >= params.size()) return nullptr;
    return &params[static_cast<size_t>(paramId)];
}

} // namespace Steinberg::Vst::AmbrelSynth
