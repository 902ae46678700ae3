#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {

// One 32-bit number whose reading depends on the parameter type: a float for
// continuous rows, an int32 for discrete rows.
union ParamNumber {
    float f;
    int32_t i;
};

// Description of one parameter. Ids are positions: parameter id n is entry n of
// its module's list, so an id can index the run-time value tables directly.
struct ParamInfo {
    enum Type : int32_t { kNone = 0, kFloat = 1, kInt = 2 };

    std::string name;
    int32_t type = kNone;
    std::vector<std::string> labels;
    ParamNumber defaultValue{0};
    ParamNumber min{0};
    ParamNumber max{0};
    int32_t id = -1;

    // Placeholder row without a value.
    ParamInfo(std::string name, int32_t id);
    // Discrete row whose range is given by its labels (0 .. labels - 1).
    ParamInfo(std::string name, int32_t defaultValue, std::vector<std::string> labels, int32_t id);
    // Discrete row with an explicit range.
    ParamInfo(std::string name, int32_t defaultValue, int32_t min, int32_t max, int32_t id);
    // Continuous row 0..1 with texts for its two ends.
    ParamInfo(std::string name, float defaultValue, std::vector<std::string> labels, int32_t id);
    // Continuous row with explicit range and end texts.
    ParamInfo(std::string name, float defaultValue, float min, float max, std::vector<std::string> labels,
              int32_t id);
    // Continuous row 0..1.
    ParamInfo(std::string name, float defaultValue, int32_t id);
    // Continuous row with explicit range.
    ParamInfo(std::string name, float defaultValue, float min, float max, int32_t id);

    // Guards against a continuous default written as an integer literal.
    ParamInfo(std::string name, int32_t defaultValue, int32_t id) = delete;

    // The shared "invalid" description (type none, id -1) returned by failed look-ups.
    static const ParamInfo& invalid();

    bool isValid() const { return id >= 0; }

    // Host value 0..1 to the plain value a processor receives. The normalised
    // value is limited to 0..1 first (NaN counts as 0), so the result is always
    // inside the row's range.
    float toPlainFloat(double normalized) const;
    int32_t toPlainInt(double normalized) const;
    // Plain value to the host's 0..1 (not limited).
    double toNormalized(float plain) const;
    double toNormalized(int32_t plain) const;
    // A plain value limited to the row's range; NaN becomes the default.
    float clampFloat(float plain) const;
    int32_t clampInt(int32_t plain) const;
};

struct ModuleInfo {
    std::string name;
    std::vector<ParamInfo> params;
    int32_t id = -1;

    ModuleInfo(std::string name, std::vector<ParamInfo> params, int32_t id);

    static const ModuleInfo& invalid();
    bool isValid() const { return id >= 0; }

    // First parameter with exactly this name, else ParamInfo::invalid().
    const ParamInfo& operator[](const std::string& paramName) const;
};

struct ProcessorInfo {
    std::vector<ModuleInfo> modules;
    int32_t id = -1;

    ProcessorInfo(std::vector<ModuleInfo> modules, int32_t id);

    // First module with exactly this name, else ModuleInfo::invalid().
    const ModuleInfo& operator[](const std::string& moduleName) const;

    // Row at (module id, parameter id), or null when either lies outside the table.
    const ParamInfo* find(int32_t moduleId, int32_t paramId) const;
};

// Parameter tags: processor id x 1024 + module id x 32 + parameter id.
constexpr uint32_t makeTag(int32_t processorId, int32_t moduleId, int32_t paramId) {
    return static_cast<uint32_t>(processorId) * 1024u + static_cast<uint32_t>(moduleId) * 32u +
           static_cast<uint32_t>(paramId);
}
constexpr int32_t tagProcessor(uint32_t tag) { return static_cast<int32_t>(tag / 1024u); }
constexpr int32_t tagModule(uint32_t tag) { return static_cast<int32_t>((tag / 32u) & 31u); }
constexpr int32_t tagParam(uint32_t tag) { return static_cast<int32_t>(tag & 31u); }

// The tag that belongs to no parameter and that the component ignores.
constexpr uint32_t kIgnoredTag = 1200;

} // namespace Steinberg::Vst::AmbrelSynth
