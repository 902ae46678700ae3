/*
 * Converts the parameter rows into run-time tables, keeping the order of modules and rows; each
 * table is built on the first request for it and shared by every later caller.
 */
#include "params/ParamTables.h"

#include <string>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
ParamInfo paramInfo(const rowdata::Row& row) {
    std::string name(row.name);
    std::vector<std::string> labels(row.labels.begin(), row.labels.end());
    switch (row.type) {
    case ParamInfo::kFloat:
        return ParamInfo(std::move(name), row.defaultFloat, row.minFloat, row.maxFloat, std::move(labels), row.id);
    // Labels are assigned after construction here, since this constructor call does not take them
    // as the float one does.
    case ParamInfo::kInt: {
        ParamInfo p(std::move(name), row.defaultInt, row.minInt, row.maxInt, row.id);
        p.labels = std::move(labels);
        return p;
    }
    // Any other type keeps just its name and id; the row's labels, default and limits are dropped.
    default: return ParamInfo(std::move(name), row.id);
    }
}

ProcessorInfo build(const rowdata::Processor& table) {
    std::vector<ModuleInfo> modules;
    modules.reserve(table.modules.size());
    for (const rowdata::Module& module : table.modules) {
        std::vector<ParamInfo> params;
        params.reserve(module.rows.size());
        for (const rowdata::Row& row : module.rows) params.push_back(paramInfo(row));
        modules.emplace_back(std::string(module.name), std::move(params), module.id);
    }
    return ProcessorInfo(std::move(modules), table.id);
}
} // namespace

const ProcessorInfo& polySynthInfo() {
    // Built once, even if threads race to the first call, which allocates; later calls return the
    // same object.
    static const ProcessorInfo info = build(rowdata::kSynthesis);
    return info;
}

const ProcessorInfo& performanceInfo() {
    static const ProcessorInfo info = build(rowdata::kPerformance);
    return info;
}

// A lookup builds only the table it matches. The pointer refers to a static object, so callers
// must not delete it.
const ProcessorInfo* processorInfo(int32_t processorId) {
    if (processorId == kSynthesisProcessorId) return &polySynthInfo();
    if (processorId == kPerformanceProcessorId) return &performanceInfo();
    return nullptr;
}

} // namespace Steinberg::Vst::AmbrelSynth
