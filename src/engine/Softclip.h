#pragma once

#include "engine/Simd.h"

#include <cmath>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Soft clipper of the synthesis sum: unchanged within +-0.1, then bending
// smoothly toward +-0.707 (0.1 + 1 / 1.6474465, where 1.6474465 is 1 / 0.607).
struct Softclip {
    static constexpr float kKnee = 0.1f;
    static constexpr float kSlope = 1.6474465f;

    static float clip(float x) {
        const float a = std::fabs(x);
        const float y = a > kKnee ? kKnee + (a - kKnee) / ((a - kKnee) * kSlope + 1.0f) : a;
        return std::copysign(y, x);
    }

    // In place, four samples at a time; n is a multiple of 4, data aligned.
    void process(float* data, int64_t n) const {
        using namespace simd;
        const f4 knee = set1(kKnee), slope = set1(kSlope), one = set1(1.0f);
        for (int64_t i = 0; i < n; i += 4) {
            const f4 x = load(data + i);
            const f4 a = abs(x);
            const f4 over = sub(a, knee);
            const f4 bent = add(knee, div(over, add(mul(over, slope), one)));
            const f4 y = select(cmpgt(a, knee), bent, a);
            store(data + i, orBits(y, signOf(x)));
        }
    }
};

} // namespace Steinberg::Vst::AmbrelSynth
