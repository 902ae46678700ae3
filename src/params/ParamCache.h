#pragma once

#include "params/ParamInfo.h"
#include "params/ParamRows.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {

class DiagnosticQueue;
class ProcessorBase;

// Run-time store of one processor's parameters: the plain value of every row
// (what the component saves as its state) and one change record per row, into
// which the component writes the host's timestamped points. Once per internal
// block `process` delivers at most one value per parameter to the processor.
//
// Ramp diagnostics: a value delivered inside a host ramp makes one line,
// " ===> (interpol " t ") " value or " ===> (prev) " value. The cache only
// leaves a record of it in the DiagnosticQueue it is given (the component's),
// whose writer thread formats and writes the lines; the audio thread makes no
// system call for them. A cache without a queue makes no lines at all (its
// delivery loop is then built without them).
//
// Threads: the value cells are the only data shared with the host's main
// thread (getState reads them, setState writes them); each is one atomic
// 32-bit word. Values written by setState are handed to the processor by the
// audio thread at its next `process`, through one atomic bit per row.
class ParamCache {
public:
    struct ChangeRecord {
        int32_t count = 0;       // points scheduled since construction (saturates)
        bool changed = false;    // a value waits for delivery
        uint64_t previousPosition = 0;
        double previousValue = 0.0;
        uint64_t position = 0;   // engine frame of the current point
        double value = 0.0;      // normalised value of the current point
    };

    explicit ParamCache(const ProcessorInfo& table);
    ParamCache(const ParamCache&) = delete;
    ParamCache& operator=(const ParamCache&) = delete;

    const ProcessorInfo& info() const { return *table; }

    // Sends every current value to the processor, in table order.
    void apply(ProcessorBase* processor);
    // Delivers the pending changes for the internal block starting at blockStart.
    // A null processor still updates the value cells.
    void process(ProcessorBase* processor, uint64_t blockStart);
    void scheduleChange(int32_t moduleId, int32_t paramId, uint64_t position, double normalized);
    bool pendingAtOrAfter(int32_t moduleId, int32_t paramId, uint64_t position) const;
    void resetParamsToDefaults();

    // Value cells by [module id][parameter id]; callers pass ids of the table.
    float getFloat(int32_t moduleId, int32_t paramId) const;
    int32_t getInt(int32_t moduleId, int32_t paramId) const;
    void setFloat(int32_t moduleId, int32_t paramId, float value);
    void setInt(int32_t moduleId, int32_t paramId, int32_t value);
    // The same by a parameter's named constant (of this cache's table).
    float getFloat(const param::Id& p) const { return getFloat(p.moduleId, p.paramId); }
    int32_t getInt(const param::Id& p) const { return getInt(p.moduleId, p.paramId); }
    void setFloat(const param::Id& p, float value) { setFloat(p.moduleId, p.paramId, value); }
    void setInt(const param::Id& p, int32_t value) { setInt(p.moduleId, p.paramId, value); }

    // A value from a saved state: stored at once and handed to the processor at
    // the audio thread's next `process`. Safe to call from the main thread.
    void storeFromState(int32_t moduleId, int32_t paramId, uint32_t bits);

    const ChangeRecord& record(int32_t moduleId, int32_t paramId) const;

    // Where the ramp diagnostics go; null for none. Set while no `process`
    // runs (the component does it once, at construction).
    void setDiagnostics(DiagnosticQueue* queue) { diagnostics = queue; }
    DiagnosticQueue* diagnosticQueue() const { return diagnostics; }

private:
    struct Module {
        std::unique_ptr<std::atomic<uint32_t>[]> values;
        std::unique_ptr<ChangeRecord[]> records;
    };

    template <bool kDiagnostics>
    void deliverPending(ProcessorBase* processor, uint64_t blockStart);
    void deliver(ProcessorBase* processor, int32_t m, int32_t p, const ParamInfo& row, double normalized);
    void deliverStateValues(ProcessorBase* processor);
    void send(ProcessorBase* processor, int32_t m, int32_t p, const ParamInfo& row) const;

    std::vector<Module> modules;
    bool dirty = false;
    const ProcessorInfo* table;
    DiagnosticQueue* diagnostics = nullptr;
    // One bit per row (parameter ids are below 32) for values set from a state.
    std::unique_ptr<std::atomic<uint32_t>[]> statePending;
    std::atomic<bool> stateDirty{false};
};

} // namespace Steinberg::Vst::AmbrelSynth
