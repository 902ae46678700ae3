#include "voice/VCF_SVF2.h"

#include "voice/SmallFilters.h"
#include "voice/VCF.h"

#include <cmath>
#include <stdexcept>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// About sign(v) (e^|v| - 1): grows faster than v, so that a loud band-pass
// adds damping.
inline float expand(float v) {
    const float m = std::fabs(v);
    return v * (1.0f + m * (0.5f + m * (0.166667f + m * 0.0416667f)));
}
} // namespace

void VCF_SVF2::SVF::process(float* io, float* bandOut, float* lowOut, const float* gain, float damping,
                            float inputGain, int count, float sigma) {
    const float R = damping;
    const float twoR = 2.0f * R;
    const double rMinusOne = static_cast<double>(R) - 1.0;
    float e = band, L = low, h = high;
    for (int i = 0; i < count; ++i) {
        const float g = gain[i];
        const float o = io[i] * sigma * inputGain;
        // Predictor: the linear trapezoidal solution.
        const float y1 = ((o - e * g + h - L) * g + e) / ((twoR + g) * g + 1.0f);
        const float damp1 =
            static_cast<float>(static_cast<double>(y1) * rMinusOne + static_cast<double>(expand(y1)));
        const float h1 = o - 2.0f * damp1 - ((e + y1) * g + L);
        // Corrector: integrate with the high-pass the nonlinear damping gives.
        const float y2 = flushTiny((h1 + h) * g + e);
        const float L2 = flushTiny((e + y2) * g + L);
        const float h2 = flushTiny(static_cast<float>(
            static_cast<double>(o) -
            2.0 * (static_cast<double>(y2) * rMinusOne + static_cast<double>(expand(y2))) -
            static_cast<double>(L2)));
        io[i] = h2 / sigma;
        bandOut[i] = expand(y2) / sigma;
        lowOut[i] = L2 / sigma;
        e = y2;
        L = L2;
        h = h2;
    }
    if (std::fabs(e) < kRestLevel && std::fabs(L) < kRestLevel && std::fabs(h) < kRestLevel) e = L = h = 0.0f;
    band = e;
    low = L;
    high = h;
}

void VCF_SVF2::setSlope(int value) {
    const int p = (value >= 0 && value < 8) ? (2 << value) : 0;
    if (p != 2 && p != 4) throw std::runtime_error("illegal numbver of poles");
    poles = p;
}

void VCF_SVF2::process(Buffer& audio, Buffer& cutoff, const Buffer& highWeight, const Buffer& midWeight,
                       const Buffer& lowWeight, float sampleRate) {
    const int64_t n = audio.frames();
    const int count = static_cast<int>(n);
    cutoffToGain(cutoff.data(), n, sampleRate);
    Buffer band(audio.info());
    Buffer low(audio.info());
    if (poles == 4) {
        const float t1 = resonance * 0.33333f;
        stage1.process(audio.data(), band.data(), low.data(), cutoff.data(), 1.0f - t1, 1.0f - 0.65f * t1, count,
                       scale);
        blendShape(audio.data(), band.data(), low.data(), highWeight.data(), midWeight.data(), lowWeight.data(), n);
    }
    const float t2 = resonance;
    stage2.process(audio.data(), band.data(), low.data(), cutoff.data(), 1.0f - t2, 1.0f - 0.65f * t2, count,
                   scale);
    blendShape(audio.data(), band.data(), low.data(), highWeight.data(), midWeight.data(), lowWeight.data(), n);
}

} // namespace Steinberg::Vst::AmbrelSynth
