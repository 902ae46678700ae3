/*
 * Holds plain parameter values in atomic cells and feeds changes to a processor by two routes.
 * Values from a saved state go straight into a cell and are flagged by bit, while scheduled points
 * stay normalised in a two-point record until process converts them. Each process call sends the
 * flagged state values first, then walks the records, ramping float rows between their two points
 * and holding int rows at the earlier one. The dirty flags let a call with nothing waiting return
 * without scanning the table.
 */
#include "params/ParamCache.h"

#include "engine/ProcessorBase.h"
#include "params/DiagnosticQueue.h"

#include <bit>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t bitsOf(int32_t i) { return std::bit_cast<uint32_t>(i); }
} // namespace

// Keeps a pointer to the table, which must outlive the cache. Storage is laid out by table
// position but later indexed by module and row id, so each id must equal its position.
ParamCache::ParamCache(const ProcessorInfo& t) : table(&t) {
    modules.resize(t.modules.size());
    statePending = std::make_unique<std::atomic<uint32_t>[]>(t.modules.size());
    for (size_t m = 0; m < t.modules.size(); ++m) {
        const size_t n = t.modules[m].params.size();
        modules[m].values = std::make_unique<std::atomic<uint32_t>[]>(n);
        modules[m].records = std::make_unique<ChangeRecord[]>(n);
        statePending[m].store(0, std::memory_order_relaxed);
    }
    resetParamsToDefaults();
}

// Touches the cells alone: the processor hears of the defaults through a later apply, and pending
// change records stay as they are.
void ParamCache::resetParamsToDefaults() {
    for (size_t m = 0; m < table->modules.size(); ++m) {
        const auto& params = table->modules[m].params;
        for (size_t p = 0; p < params.size(); ++p) {
            const auto& row = params[p];
            const uint32_t bits = row.type == ParamInfo::kFloat ? bitsOf(row.defaultValue.f)
                                  : row.type == ParamInfo::kInt ? bitsOf(row.defaultValue.i)
                                                                : 0u;
            modules[m].values[p].store(bits, std::memory_order_relaxed);
        }
    }
}

float ParamCache::getFloat(int32_t m, int32_t p) const {
    return std::bit_cast<float>(modules[static_cast<size_t>(m)].values[p].load(std::memory_order_relaxed));
}
int32_t ParamCache::getInt(int32_t m, int32_t p) const {
    return std::bit_cast<int32_t>(modules[static_cast<size_t>(m)].values[p].load(std::memory_order_relaxed));
}
void ParamCache::setFloat(int32_t m, int32_t p, float v) {
    modules[static_cast<size_t>(m)].values[p].store(bitsOf(v), std::memory_order_relaxed);
}
void ParamCache::setInt(int32_t m, int32_t p, int32_t v) {
    modules[static_cast<size_t>(m)].values[p].store(bitsOf(v), std::memory_order_relaxed);
}

const ParamCache::ChangeRecord& ParamCache::record(int32_t m, int32_t p) const {
    return modules[static_cast<size_t>(m)].records[p];
}

void ParamCache::storeFromState(int32_t m, int32_t p, uint32_t bits) {
    modules[static_cast<size_t>(m)].values[p].store(bits, std::memory_order_relaxed);
    // The value goes in before its bit, and the bit before the flag. The reader acquires them in
    // the opposite order, so a flag it sees brings the bit and value with it.
    statePending[m].fetch_or(1u << p, std::memory_order_release);
    stateDirty.store(true, std::memory_order_release);
}

void ParamCache::send(ProcessorBase* processor, int32_t m, int32_t p, const ParamInfo& row) const {
    if (!processor) return;
    if (row.type == ParamInfo::kInt)
        processor->discreteParameterChanged(m, p, getInt(m, p));
    else if (row.type == ParamInfo::kFloat)
        processor->parameterChanged(m, p, getFloat(m, p));
}

void ParamCache::apply(ProcessorBase* processor) {
    // Everything is sent now, so values stored from a state need no second trip.
    stateDirty.store(false, std::memory_order_relaxed);
    // Cleared ahead of the sends, so a value stored while they run keeps its bit and is sent again
    // by the next process.
    for (size_t m = 0; m < table->modules.size(); ++m) statePending[m].store(0, std::memory_order_relaxed);
    for (const auto& module : table->modules)
        for (const auto& row : module.params) send(processor, module.id, row.id, row);
}

void ParamCache::deliverStateValues(ProcessorBase* processor) {
    // The flag is taken down before the scan; a store arriving during it raises the flag again for
    // the next call.
    if (!stateDirty.exchange(false, std::memory_order_acquire)) return;
    for (const auto& module : table->modules) {
        uint32_t bits = statePending[module.id].exchange(0, std::memory_order_acquire);
        while (bits) {
            const int p = std::countr_zero(bits);
            // Drops the lowest set bit: 0b1010 yields row 1, leaves 0b1000, then yields row 3.
            bits &= bits - 1;
            send(processor, module.id, p, module.params[static_cast<size_t>(p)]);
        }
    }
}

// Only the last two points survive, so a third discards the oldest. The first point is marked even
// if it equals the current cell; a later repeat of the same value marks nothing new, but leaves an
// earlier mark standing.
void ParamCache::scheduleChange(int32_t m, int32_t p, uint64_t position, double normalized) {
    ChangeRecord& r = modules[static_cast<size_t>(m)].records[p];
    r.previousPosition = r.position;
    r.previousValue = r.value;
    r.position = position;
    r.value = normalized;
    // A NaN compares unequal, so it marks the record like any new value.
    if (!r.changed) r.changed = r.count == 0 || !(normalized == r.previousValue);
    if (r.count < 2) ++r.count;  // only "none", "one" and "more than one" matter
    if (r.changed) dirty = true;
}

bool ParamCache::pendingAtOrAfter(int32_t m, int32_t p, uint64_t position) const {
    const ChangeRecord& r = modules[static_cast<size_t>(m)].records[p];
    return r.changed && r.position >= position;
}

// The cell is updated before the callback, so a processor that reads the cache from inside it
// finds the new value.
void ParamCache::deliver(ProcessorBase* processor, int32_t m, int32_t p, const ParamInfo& row, double normalized) {
    if (row.type == ParamInfo::kFloat) {
        const float plain = row.toPlainFloat(normalized);
        setFloat(m, p, plain);
        if (processor) processor->parameterChanged(m, p, plain);
    } else {
        const int32_t plain = row.toPlainInt(normalized);
        setInt(m, p, plain);
        if (processor) processor->discreteParameterChanged(m, p, plain);
    }
}

void ParamCache::process(ProcessorBase* processor, uint64_t blockStart) {
    deliverStateValues(processor);
    if (!dirty) return;
    // Lowered before the walk because deliverPending raises it again for records that must be
    // revisited.
    dirty = false;
    if (diagnostics)
        deliverPending<true>(processor, blockStart);
    else
        deliverPending<false>(processor, blockStart);
}

template <bool kDiagnostics>
void ParamCache::deliverPending(ProcessorBase* processor, uint64_t blockStart) {
    for (const auto& module : table->modules) {
        for (const auto& row : module.params) {
            if (row.type == ParamInfo::kNone) continue;
            ChangeRecord& r = modules[static_cast<size_t>(module.id)].records[row.id];
            if (!r.changed) continue;
            double v;
            // The point is reached, so its exact value ends the ramp and the record goes quiet.
            if (r.position <= blockStart) {
                v = r.value;
                r.changed = false;
            } else if (r.count < 2 || r.previousPosition >= r.position || r.previousPosition > blockStart) {
                // Nothing to interpolate from yet (a single future point, two points
                // at one position, or a previous point still ahead): the value
                // waits for the block that reaches its position, and the later
                // point is the one delivered.
                dirty = true;
                continue;
            } else if (row.type == ParamInfo::kInt) {
                if constexpr (kDiagnostics) diagnostics->held(r.previousValue);
                v = r.previousValue;
                // With equal points the later one would bring nothing new, so the record is
                // finished early.
                if (r.value == r.previousValue) r.changed = false;
            } else {
                // The branches above guarantee previousPosition <= blockStart < position, so t
                // lies in [0, 1) and the divisor is never zero. Points 0.2 at frame 100 and 0.6 at
                // 300 give, for a block at 150, t = 0.25 and v = 0.3.
                const double t = static_cast<double>(blockStart - r.previousPosition) /
                                 static_cast<double>(r.position - r.previousPosition);
                v = r.previousValue + (r.value - r.previousValue) * t;
                if constexpr (kDiagnostics) diagnostics->interpolated(t, v);
            }
            deliver(processor, module.id, row.id, row, v);
            // A record still inside its ramp stays marked, so the next block computes a further
            // value until the target position is reached.
            if (r.changed) dirty = true;
        }
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
