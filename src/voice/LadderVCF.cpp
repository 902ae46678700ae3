#include "voice/LadderVCF.h"

#include "voice/SmallFilters.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

// Each stage after the first is a bilinear one-pole with coefficient
// G = g' / (1 + g'), g' = g / 2; the first stage takes only the current
// saturated input, and the output sums the last stage's old and new values,
// so the chain has unity gain at DC without feedback. S is the part of that
// output already known before the current input, which lets the feedback be
// solved for the current sample.
void LadderVCF::process_nonLinear(const float* gain, float feedback, const float* input, float* output,
                                  size_t count) {
    const float k = feedback;
    const float q = drive;
    float a = s0, b = s1, c = s2, d = s3;
    for (size_t i = 0; i < count; ++i) {
        const float g = gain[i];
        const float G = g / (g + 2.0f);
        const float G2 = G * G;
        const float G4 = G2 * G2;
        const float r = 1.0f - 2.0f * G;
        const float u = input[i] * q;
        const float S = ((((a - b - G * a) * G + (b - c)) * G + (c - d)) * G + d) * 2.0f + u * G4;
        const float v = u - k * S / (G4 * k + 1.0f);
        const float v2 = v * v;
        const float sat = v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
        const float a1 = flushTiny(sat * G + r * a);
        const float b1 = flushTiny((a + a1) * G + r * b);
        const float c1 = flushTiny((b + b1) * G + r * c);
        const float d1 = flushTiny((c + c1) * G + r * d);
        output[i] = (d + d1) / q;
        a = a1;
        b = b1;
        c = c1;
        d = d1;
    }
    if (std::fabs(a) < kRestLevel && std::fabs(b) < kRestLevel && std::fabs(c) < kRestLevel &&
        std::fabs(d) < kRestLevel)
        a = b = c = d = 0.0f;
    s0 = a;
    s1 = b;
    s2 = c;
    s3 = d;
}

} // namespace Steinberg::Vst::AmbrelSynth
