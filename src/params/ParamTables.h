#pragma once

#include "params/ParamInfo.h"

namespace Steinberg::Vst::AmbrelSynth {

// Processor ids: the synthesis table is 0, the performance table 1.
constexpr int32_t kSynthesisProcessorId = 0;
constexpr int32_t kPerformanceProcessorId = 1;

// The synthesis table: 12 modules, 62 parameters.
const ProcessorInfo& polySynthInfo();
// The performance table: 4 modules, 18 rows (16 parameters, 2 placeholders).
const ProcessorInfo& performanceInfo();
// Table by processor id, or null for any other id.
const ProcessorInfo* processorInfo(int32_t processorId);

} // namespace Steinberg::Vst::AmbrelSynth
