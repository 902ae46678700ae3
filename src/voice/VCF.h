#pragma once

// The voice filter "SVF I": a state-variable filter with trapezoidal
// integrators whose high-pass equation uses a simplified divisor, and a soft
// limit on the positive side of its low-pass state. One stage makes the
// 12 dB/octave filter, two stages in series the 24 dB/octave one. Each stage's
// high-pass, band-pass and low-pass outputs are blended with the three shape
// weights. The object also holds the transistor ladder, which the voice runs
// instead when it selects that type; the two keep their own state.

#include "engine/Buffer.h"
#include "engine/Simd.h"
#include "params/ParamLaws.h"
#include "voice/FastExp2.h"
#include "voice/LadderVCF.h"
#include "voice/SmallFilters.h"

#include <cstdint>
#include <numbers>

namespace Steinberg::Vst::AmbrelSynth {

// Turns cutoff controls in keyboard voltage into the prewarped integrator
// gains of the voice filters, in place, four samples at a time: 55 Hz at 0
// (and below), one octave per 0.125, capped at a quarter of the sample rate,
// then g = w + w^3/3 + w^5/15 with w = pi f. `offset` is added to the control
// first. count must be a multiple of 4 and cutoff 16-byte aligned.
void cutoffToGain(float* cutoff, int64_t count, float sampleRate, float offset = 0.0f);

// The conversion cutoffToGain applies, four controls at a time, for a caller
// that converts inside its own loop (a filter whose recursion leaves the
// processor room for it) rather than in a pass of its own.
class CutoffGainLaw {
public:
    explicit CutoffGainLaw(float sampleRate, float offset = 0.0f)
        : perSample(simd::set1(law::kCutoffBaseHertz / sampleRate)), shift(simd::set1(offset)) {}

    [[gnu::always_inline]] simd::f4 operator()(simd::f4 control) const {
        using namespace simd;
        // max() puts a NaN control at 55 Hz as well.
        const f4 y = max(add(control, shift), zero());
        const f4 f = mul(perSample, fastExp2(min(mul(set1(law::kCutoffOctaves), y), set1(kMaxExponent))));
        const f4 w = mulInDouble(min(f, set1(0.25f)), std::numbers::pi);
        const f4 w2 = mul(w, w);
        return mul(add(mul(w2, add(mul(w2, set1(0.0666667f)), set1(0.333333f))), set1(1.0f)), w);
    }

private:
    // Beyond 2^12 x 55 Hz every supported rate is capped anyway; bounding the
    // exponent keeps fastExp2's exponent field from overflowing on absurd
    // controls.
    static constexpr float kMaxExponent = 32.0f;
    simd::f4 perSample, shift;
};

// Out = high * highWeight + band * midWeight + low * lowWeight, written over
// the high-pass samples in io, four at a time (same layout rules as above).
void blendShape(float* io, const float* band, const float* low, const float* highWeight, const float* midWeight,
                const float* lowWeight, int64_t count);

// Poles of both state-variable filters for a "Slope" value: 2 for 0
// ("12dB/Oct"), 4 for 1 ("24dB/Oct"). The value is limited to the parameter's
// range first, so anything below 0 gives 2 poles and anything above 1 gives 4:
// the setting is reached from process (host values and saved states), where
// nothing may throw.
constexpr int polesOfSlope(int value) { return value <= 0 ? 2 : 4; }

class VCF {
public:
    // One SVF I stage with its state: the previous outputs.
    struct Stage {
        // io carries the input in and the high-pass out; gain is the prewarped
        // gain per sample, damping k (2 is no resonance, 0 none at all).
        void process(float* io, float* bandOut, float* lowOut, const float* gain, float damping, float inputGain,
                     int count);

        float band = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

    // The low-pass state above 2 is bent toward (and never reaches) 8:
    // 4 becomes 3.5. Values at or below 2 pass unchanged.
    static float softLimit(float z) {
        const float over = z - 2.0f;
        return over > 0.0f ? 2.0f + over / (over * 0.166667f + 1.0f) : z;
    }

    // "Slope": 0 is 12 dB/octave (2 poles), 1 is 24 dB/octave (4 poles);
    // other values are limited to that range (see polesOfSlope).
    void setSlope(int value);
    // "Resonance" 0 .. 1: the dampings of both stages, the second stage's
    // input gain, and the value the ladder's feedback is formed from.
    void setResonance(float r);

    // SVF I over one block, in place. cutoff holds the cutoff control in
    // keyboard voltage and is overwritten with the prewarped gains. With
    // companions, the audio passes their DC blocker first and their smoother
    // runs alongside (see FilterCompanions).
    void process(Buffer& audio, Buffer& cutoff, const Buffer& highWeight, const Buffer& midWeight,
                 const Buffer& lowWeight, float sampleRate, const FilterCompanions* companions = nullptr);
    // The ladder over one block, in place: 0.1 above the cutoff control,
    // feedback 5 x resonance. cutoff is overwritten with the gains.
    void processLadder(Buffer& audio, Buffer& cutoff, float sampleRate,
                       const FilterCompanions* companions = nullptr);

    float k0 = 2.0f;          // damping of the first stage (24 dB/octave only)
    float k1 = 2.0f;          // damping of the second stage, the only one at 12 dB/octave
    float inputGain2 = 1.0f;  // gain into the second stage
    Stage stage1;
    Stage stage2;
    int poles = 4;
    float resonance = 0.0f;
    LadderVCF ladder;
};

} // namespace Steinberg::Vst::AmbrelSynth
