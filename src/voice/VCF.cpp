#include "voice/VCF.h"

#include "engine/Simd.h"
#include "voice/FastExp2.h"
#include "voice/SmallFilters.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Beyond 2^12 x 55 Hz every supported rate is capped anyway; bounding the
// exponent keeps fastExp2's exponent field from overflowing on absurd controls.
constexpr float kMaxExponent = 32.0f;
} // namespace

void cutoffToGain(float* cutoff, int64_t count, float sampleRate, float offset) {
    using namespace simd;
    const f4 perSample = set1(55.0f / sampleRate);
    const f4 shift = set1(offset);
    const f4 octaves = set1(8.0f);
    const f4 top = set1(kMaxExponent);
    const f4 quarter = set1(0.25f);
    const f4 c5 = set1(0.0666667f);
    const f4 c3 = set1(0.333333f);
    const f4 one = set1(1.0f);
    for (int64_t i = 0; i < count; i += 4) {
        // max() puts a NaN control at 55 Hz as well.
        const f4 y = max(add(load(cutoff + i), shift), zero());
        const f4 f = mul(perSample, fastExp2(min(mul(octaves, y), top)));
        const f4 w = mulInDouble(min(f, quarter), std::numbers::pi);
        const f4 w2 = mul(w, w);
        store(cutoff + i, mul(add(mul(w2, add(mul(w2, c5), c3)), one), w));
    }
}

void blendShape(float* io, const float* band, const float* low, const float* highWeight, const float* midWeight,
                const float* lowWeight, int64_t count) {
    using namespace simd;
    for (int64_t i = 0; i < count; i += 4) {
        const f4 hb = add(mul(load(io + i), load(highWeight + i)), mul(load(band + i), load(midWeight + i)));
        store(io + i, add(hb, mul(load(low + i), load(lowWeight + i))));
    }
}

void VCF::Stage::process(float* io, float* bandOut, float* lowOut, const float* gain, float damping, float inputGain,
                         int count) {
    const float k = damping;
    const float kPlusOne = k + 1.0f;
    const float a = inputGain;
    float bp = band, lp = low, hp = high;
    for (int i = 0; i < count; ++i) {
        const float g = gain[i];
        const float d = 1.0f / (1.0f + g * kPlusOne);
        const float s = hp * g + bp;
        const float hpNew = flushTiny((io[i] * a - (bp + s) * g - s * k - lp) * d);
        const float bpNew = flushTiny(bp + g * (hp + hpNew));
        const float lpNew = flushTiny(softLimit(lp + g * (bp + bpNew)));
        io[i] = hpNew;
        bandOut[i] = bpNew;
        lowOut[i] = lpNew;
        hp = hpNew;
        bp = bpNew;
        lp = lpNew;
    }
    if (std::fabs(bp) < kRestLevel && std::fabs(lp) < kRestLevel && std::fabs(hp) < kRestLevel) bp = lp = hp = 0.0f;
    band = bp;
    low = lp;
    high = hp;
}

void VCF::setSlope(int value) {
    // Shifting by a negative or huge amount is undefined, and neither gives
    // 2 or 4 poles anyway.
    const int p = (value >= 0 && value < 8) ? (2 << value) : 0;
    if (p != 2 && p != 4) throw std::runtime_error("illegal numbver of poles");
    poles = p;
}

void VCF::setResonance(float r) {
    resonance = r;
    const float m = 1.0f - r;
    const double q = static_cast<double>(1.0f - m * m);
    k1 = static_cast<float>(2.0 * (1.0 - q));
    const double q3 = static_cast<double>(static_cast<float>(q * 0.333333));
    k0 = static_cast<float>(2.0 * (1.0 - q3));
    const double firstFactor = static_cast<double>(static_cast<float>(1.0 - 0.65 * q));
    inputGain2 = static_cast<float>(firstFactor * (1.0 - 0.65 * q3));
}

void VCF::process(Buffer& audio, Buffer& cutoff, const Buffer& highWeight, const Buffer& midWeight,
                  const Buffer& lowWeight, float sampleRate) {
    const int64_t n = audio.frames();
    const int count = static_cast<int>(n);
    cutoffToGain(cutoff.data(), n, sampleRate);
    Buffer band(audio.info());
    Buffer low(audio.info());
    if (poles == 4) {
        stage1.process(audio.data(), band.data(), low.data(), cutoff.data(), k0, 1.0f, count);
        blendShape(audio.data(), band.data(), low.data(), highWeight.data(), midWeight.data(), lowWeight.data(), n);
    }
    stage2.process(audio.data(), band.data(), low.data(), cutoff.data(), k1, inputGain2, count);
    blendShape(audio.data(), band.data(), low.data(), highWeight.data(), midWeight.data(), lowWeight.data(), n);
}

void VCF::processLadder(Buffer& audio, Buffer& cutoff, float sampleRate) {
    const int64_t n = audio.frames();
    cutoffToGain(cutoff.data(), n, sampleRate, 0.1f);
    ladder.process_nonLinear(cutoff.data(), 5.0f * resonance, audio.data(), audio.data(), static_cast<size_t>(n));
}

} // namespace Steinberg::Vst::AmbrelSynth
