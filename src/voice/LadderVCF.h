#pragma once

// The transistor-ladder low-pass of the voice: four poles, a rational tanh at
// its input, and the resonance feedback solved without a delay.

#include "voice/SmallFilters.h"

#include <cstddef>

namespace Steinberg::Vst::AmbrelSynth {

class LadderVCF {
public:
    // gain: prewarped integrator gains, one per sample (see cutoffToGain);
    // feedback: resonance feedback k, 0 .. 5 (5 puts the DC gain at 1/6).
    // input == output is allowed. With companions, the input passes their DC
    // blocker first and their smoother runs alongside (see FilterCompanions).
    void process_nonLinear(const float* gain, float feedback, const float* input, float* output, size_t count,
                           const FilterCompanions* companions = nullptr);

    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float s3 = 0.0f;
    // Scales the signal into the saturator and back out.
    float drive = 0.3f;
};

} // namespace Steinberg::Vst::AmbrelSynth
