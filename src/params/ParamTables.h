#pragma once

#include "params/ParamInfo.h"
#include "params/ParamRows.h"

namespace Steinberg::Vst::AmbrelSynth {

// The run-time tables, built from the rows in ParamRows.h.
// The synthesis table: 12 modules, 62 parameters.
const ProcessorInfo& polySynthInfo();
// The performance table: 4 modules, 18 rows (16 parameters, 2 placeholders).
const ProcessorInfo& performanceInfo();
// Table by processor id, or null for any other id.
const ProcessorInfo* processorInfo(int32_t processorId);

} // namespace Steinberg::Vst::AmbrelSynth
