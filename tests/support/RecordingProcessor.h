/*
 * Logs parameter deliveries, float and integer alike, into one vector in arrival order, so a test
 * can check both their values and their sequence; audio calls add nothing to the log.
 */
#pragma once

#include "engine/ProcessorBase.h"

#include <vector>

namespace Steinberg::Vst::AmbrelSynth::testing {

// A processor that records every value it receives.
class RecordingProcessor : public ProcessorBase {
public:
    struct Call {
        int module;
        int param;
        bool discrete;
        float value;
        int intValue;
    };

    explicit RecordingProcessor(const ParamCache& cache) : ProcessorBase(cache) {}

    void audioProcess(Buffer*, int, Buffer*, int, Context) override {}
    // The field the call has no value for is stored as zero, and `discrete` says which of the two
    // counts.
    void parameterChanged(int m, int p, float v) override { calls.push_back({m, p, false, v, 0}); }
    void discreteParameterChanged(int m, int p, int v) override { calls.push_back({m, p, true, 0.0f, v}); }

    std::vector<Call> calls;
};

} // namespace Steinberg::Vst::AmbrelSynth::testing
