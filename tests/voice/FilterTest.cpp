#include "voice/VCF.h"
#include "voice/VCF_SVF2.h"

#include "voice/Analysis.h"
#include "support/SubnormalsOn.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
namespace an = ambrel::analysis;

namespace {

constexpr int kBlock = 512;

// A pool like the engine's, and the oversampled block kind the voice uses.
using Pool = BufferPool;

enum class Type { SvfI, SvfII, Ladder };

const char* name(Type t) {
    switch (t) {
    case Type::SvfI: return "SVF I";
    case Type::SvfII: return "SVF II";
    case Type::Ladder: return "ladder";
    }
    return "?";
}

// The three shape weights for "Shape" v (x = 2v - 1): high x^2 above the
// middle, middle 1 - x^2, low x^2 below.
struct Weights {
    float high, mid, low;
};
Weights shapeWeights(float v) {
    const float x = 2.0f * v - 1.0f;
    return {x > 0.0f ? x * x : 0.0f, 1.0f - x * x, x < 0.0f ? x * x : 0.0f};
}

// What a voice holds: the VCF object (SVF I and the ladder) and SVF II.
struct Filters {
    VCF svf1;
    VCF_SVF2 svf2;

    Filters(int slope, float resonance) {
        svf1.setSlope(slope);
        svf2.setSlope(slope);
        svf1.setResonance(resonance);
        svf2.setResonance(resonance);
    }
};

// Runs one filter type over `in` in blocks of 512, zero-padded at the end;
// control has one cutoff control per input sample, or a single constant.
std::vector<float> render(Pool& pool, Filters& f, Type type, std::span<const float> in,
                          std::span<const float> control, float shape, float sampleRate) {
    const Weights w = shapeWeights(shape);
    std::vector<float> out(in.size());
    for (size_t start = 0; start < in.size(); start += kBlock) {
        Buffer audio(pool.kind), cutoff(pool.kind), high(pool.kind), mid(pool.kind), low(pool.kind);
        high.fill(w.high);
        mid.fill(w.mid);
        low.fill(w.low);
        for (size_t i = 0; i < kBlock; ++i) {
            const size_t n = start + i;
            audio[static_cast<int64_t>(i)] = n < in.size() ? in[n] : 0.0f;
            cutoff[static_cast<int64_t>(i)] =
                control.size() == 1 ? control[0] : control[std::min(n, control.size() - 1)];
        }
        switch (type) {
        case Type::SvfI: f.svf1.process(audio, cutoff, high, mid, low, sampleRate); break;
        case Type::SvfII: f.svf2.process(audio, cutoff, high, mid, low, sampleRate); break;
        case Type::Ladder: f.svf1.processLadder(audio, cutoff, sampleRate); break;
        }
        for (size_t i = 0; i < kBlock && start + i < in.size(); ++i) out[start + i] = audio[static_cast<int64_t>(i)];
    }
    return out;
}

std::vector<float> render(Pool& pool, Filters& f, Type type, std::span<const float> in, float control, float shape,
                          float sampleRate) {
    const float c[1] = {control};
    return render(pool, f, type, in, std::span<const float>(c, 1), shape, sampleRate);
}

// Impulse response per unit input, measured with a small impulse so that the
// nonlinear filters stay in their linear range.
std::vector<float> impulseResponse(Pool& pool, Type type, int slope, float resonance, float control, float shape,
                                   float sampleRate, size_t length = 16384) {
    constexpr float kAmplitude = 1e-4f;
    Filters f(slope, resonance);
    std::vector<float> in(length, 0.0f);
    in[0] = kAmplitude;
    std::vector<float> out = render(pool, f, type, in, control, shape, sampleRate);
    for (float& v : out) v /= kAmplitude;
    return out;
}

// The cutoff frequency (cycles per sample) a control gives: 55 Hz x 2^(8y),
// which fastExp2 meets within 3.5e-6.
double cutoffAt(float control, float sampleRate) {
    return 55.0 * std::exp2(8.0 * static_cast<double>(control)) / static_cast<double>(sampleRate);
}

// The ladder's stages are one-poles at half the prewarped gain of a control
// 0.1 higher: their corner lies 0.2 octave below the state-variable cutoff.
double ladderCornerAt(float control, float sampleRate) { return cutoffAt(control, sampleRate) * std::exp2(-0.2); }

double prewarp(double w) { return (w * w * (w * w * 0.0666667 + 0.333333) + 1.0) * w; }

bool subnormal(float v) { return std::fpclassify(v) == FP_SUBNORMAL; }
bool clean(float v) { return std::isfinite(v) && !subnormal(v); }

bool stateClean(const Filters& f) {
    const float values[] = {f.svf1.stage1.band, f.svf1.stage1.low, f.svf1.stage1.high, f.svf1.stage2.band,
                            f.svf1.stage2.low,  f.svf1.stage2.high, f.svf1.ladder.s0,   f.svf1.ladder.s1,
                            f.svf1.ladder.s2,   f.svf1.ladder.s3,   f.svf2.stage1.band, f.svf2.stage1.low,
                            f.svf2.stage1.high, f.svf2.stage2.band, f.svf2.stage2.low,  f.svf2.stage2.high};
    return std::all_of(std::begin(values), std::end(values), clean);
}

// A square wave of +-10 with a period of 74 samples, its sign flipped at
// pseudo-random samples: loud, broadband and with long constant stretches.
std::vector<float> loudInput(size_t n) {
    std::vector<float> x(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float v = (i / 37) % 2 ? 10.0f : -10.0f;
        x[i] = (seed >> 28) == 0 ? -v : v;
    }
    return x;
}

} // namespace

// ---------------------------------------------------------------------------
// Cutoff conversion and settings

TEST(VoiceFilterCutoff, OctavePerEighthFrom55HzUpToAQuarterOfTheRate) {
    alignas(16) float g[16];
    for (float sr : {88200.0f, 96000.0f, 192000.0f, 768000.0f}) {
        for (int n = 0; n <= 12; ++n) {
            SCOPED_TRACE(testing::Message() << "rate " << sr << ", octave " << n);
            std::fill(std::begin(g), std::end(g), 0.125f * static_cast<float>(n));
            cutoffToGain(g, 16, sr);
            const double exact = 55.0 * std::exp2(n) / static_cast<double>(sr);
            if (exact < 0.25) {
                // fastExp2 is exact at whole octaves; what is left is the
                // rounding of the frequency and of the prewarp, in floats.
                for (float v : g) EXPECT_NEAR(v, prewarp(std::numbers::pi * exact), 1e-6 * static_cast<double>(v));
            } else {
                for (float v : g) EXPECT_NEAR(v, prewarp(std::numbers::pi / 4.0), 1e-6);
            }
        }
    }

    // Below 0 the frequency stays at 55 Hz; the offset shifts the control.
    alignas(16) float at[8] = {-1.0f, -0.5f, 0.0f, -1e-3f, 0.25f, 0.25f, 0.25f, 0.25f};
    alignas(16) float direct[4] = {0.35f, 0.35f, 0.35f, 0.35f};
    cutoffToGain(at, 4, 96000.0f);
    cutoffToGain(at + 4, 4, 96000.0f, 0.1f);
    cutoffToGain(direct, 4, 96000.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(at[i], at[2]);
        EXPECT_NEAR(at[4 + i], direct[i], 1e-6f * direct[i]);  // 0.25 + 0.1 need not be 0.35 to the last bit
    }
    EXPECT_NEAR(at[0], prewarp(std::numbers::pi * 55.0 / 96000.0), 1e-6 * static_cast<double>(at[0]));
}

TEST(VoiceFilterSettings, ResonanceLaw) {
    struct Case {
        float r, k0, k1, inputGain2;
    };
    // q = 1 - (1 - r)^2, q3 = q x 0.333333; k1 = 2 (1 - q), k0 = 2 (1 - q3),
    // inputGain2 = (1 - 0.65 q)(1 - 0.65 q3).
    const Case cases[] = {
        {0.0f, 2.0f, 2.0f, 1.0f},
        {0.5f, 1.5000005f, 0.5f, 0.5125f * 0.83750016f},
        {1.0f, 1.333334f, 0.0f, 0.35f * 0.78333355f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        VCF f;
        VCF_SVF2 f2;
        f.setResonance(c.r);
        f2.setResonance(c.r);
        EXPECT_NEAR(f.k0, c.k0, 1e-6f);
        EXPECT_NEAR(f.k1, c.k1, 1e-6f);
        EXPECT_NEAR(f.inputGain2, c.inputGain2, 1e-6f);
        EXPECT_EQ(f.resonance, c.r);
        EXPECT_EQ(f2.resonance, c.r);
    }
    VCF f;
    f.setResonance(1.0f);
    EXPECT_EQ(f.k1, 0.0f);
    EXPECT_NEAR(f.k0, 1.333, 5e-4);
    EXPECT_NEAR(f.inputGain2, 0.274, 5e-4);
}

TEST(VoiceFilterSettings, SlopeGivesTwoOrFourPolesAndLimitsAnythingElse) {
    VCF f;
    VCF_SVF2 f2;
    EXPECT_EQ(f.poles, 4);
    EXPECT_EQ(f2.poles, 2);
    // Values outside "12dB/Oct" (0) and "24dB/Oct" (1) are limited to them.
    const struct {
        int value, poles;
    } cases[] = {{0, 2}, {1, 4}, {2, 4}, {3, 4}, {40, 4}, {INT_MAX, 4}, {-1, 2}, {INT_MIN, 2}, {1, 4}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        f.setSlope(c.value);
        f2.setSlope(c.value);
        EXPECT_EQ(f.poles, c.poles);
        EXPECT_EQ(f2.poles, c.poles);
    }
}

// ---------------------------------------------------------------------------
// SVF I

TEST(SvfI, ConstantInputSettlesOnEachOutput) {
    struct Case {
        int slope;
        float resonance, shape;
        bool passes;  // low-pass share of the blend passes DC, the others not
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, true},  {0, 0.0f, 0.5f, false}, {0, 0.0f, 1.0f, false}, {1, 0.0f, 0.0f, true},
        {1, 0.0f, 0.5f, false}, {1, 0.0f, 1.0f, false}, {0, 0.5f, 0.0f, true},  {1, 0.8f, 0.0f, true},
    };
    Pool pool;
    const std::vector<float> in(96000, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " resonance " << c.resonance << " shape " << c.shape);
        Filters f(c.slope, c.resonance);
        const std::vector<float> out = render(pool, f, Type::SvfI, in, 0.5f, c.shape, 96000.0f);
        // At DC only the second stage's input gain remains (1 without resonance).
        const float expected = c.passes ? 0.5f * f.svf1.inputGain2 : 0.0f;
        EXPECT_NEAR(out.back(), expected, 1e-5f);
        if (c.resonance == 0.0f && c.passes) {
            EXPECT_EQ(f.svf1.k1, 2.0f);
            EXPECT_EQ(f.svf1.inputGain2, 1.0f);
        }
    }
}

TEST(SvfI, LowPassStateIsSoftLimitedOnThePositiveSideOnly) {
    struct Case {
        float z, limited;
    };
    const Case cases[] = {{-50.0f, -50.0f}, {0.5f, 0.5f}, {2.0f, 2.0f}, {4.0f, 3.5f}, {8.0f, 5.0f}};
    for (const Case& c : cases) EXPECT_NEAR(VCF::softLimit(c.z), c.limited, 5e-6f) << c.z;
    EXPECT_LT(VCF::softLimit(1e30f), 8.0f);

    // Through the filter: the low-pass output of one stage with loud constant
    // and square inputs.
    Pool pool;
    for (float level : {10.0f, 1000.0f}) {
        Filters f(0, 0.0f);
        std::vector<float> in(48000, level);
        for (size_t i = 24000; i < in.size(); ++i) in[i] = (i / 100) % 2 ? level : -level;
        const std::vector<float> out = render(pool, f, Type::SvfI, in, 0.6f, 0.0f, 96000.0f);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 2.5f) << level;
        EXPECT_LT(*std::max_element(out.begin(), out.end()), 8.0f) << level;
        EXPECT_LT(*std::min_element(out.begin(), out.end()), -0.9f * level) << level;  // not limited
    }
    Filters f(0, 0.0f);
    const std::vector<float> negative(48000, -10.0f);
    EXPECT_NEAR(render(pool, f, Type::SvfI, negative, 0.6f, 0.0f, 96000.0f).back(), -10.0f, 1e-4f);
}

TEST(SvfI, TwentyFourDbAtMidShapeIsTwoBandPassesInSeries) {
    Pool pool;
    Filters f(1, 0.6f);
    std::vector<float> in = loudInput(4 * kBlock);
    for (float& v : in) v *= 0.05f;
    std::vector<float> control(in.size());
    for (size_t i = 0; i < control.size(); ++i) control[i] = 0.2f + 0.6f * static_cast<float>(i) / 2048.0f;
    const std::vector<float> out = render(pool, f, Type::SvfI, in, control, 0.5f, 96000.0f);

    // The same two stages run by hand: the first with k0 and no input gain, the
    // second with k1 and inputGain2, each passing on only its band-pass.
    VCF::Stage first, second;
    std::vector<float> gain(control);
    cutoffToGain(gain.data(), static_cast<int64_t>(gain.size()), 96000.0f);
    std::vector<float> x(in), band(in.size()), low(in.size());
    const int n = static_cast<int>(in.size());
    first.process(x.data(), band.data(), low.data(), gain.data(), f.svf1.k0, 1.0f, n);
    x = band;
    second.process(x.data(), band.data(), low.data(), gain.data(), f.svf1.k1, f.svf1.inputGain2, n);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], band[i]) << i;
}

// ---------------------------------------------------------------------------
// SVF II

// The linear trapezoidal state-variable filter in double precision, solved
// exactly for each sample, its integrators applying the current gain to their
// previous and new inputs: damping k, outputs high, band, low.
struct LinearSvf {
    double hp = 0.0, bp = 0.0, lp = 0.0;
    void tick(double x, double g, double k) {
        const double s1 = bp + g * hp;
        const double s2 = lp + g * bp;
        hp = (x - (k + g) * s1 - s2) / (1.0 + g * (k + g));
        bp = s1 + g * hp;
        lp = s2 + g * bp;
    }
    double blend(const Weights& w) const {
        return hp * static_cast<double>(w.high) + bp * static_cast<double>(w.mid) + lp * static_cast<double>(w.low);
    }
};

TEST(SvfII, SmallSignalsSeeTheLinearSvfWithDampingTwoR) {
    Pool pool;
    constexpr float kSr = 96000.0f;
    std::vector<float> in = loudInput(8 * kBlock);
    for (float& v : in) v *= 1e-4f;  // 1e-3 peak
    std::vector<float> control(in.size());
    for (size_t i = 0; i < control.size(); ++i)
        control[i] = 0.3f + 0.5f * std::sin(static_cast<float>(i) * 0.002f);  // a moving cutoff
    std::vector<float> gain(control);
    cutoffToGain(gain.data(), static_cast<int64_t>(gain.size()), kSr);

    for (int slope : {0, 1}) {
        for (float r : {0.0f, 0.5f, 0.9f}) {
            for (float shape : {0.0f, 0.3f, 0.5f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << "slope " << slope << " resonance " << r << " shape " << shape);
                Filters f(slope, r);
                const std::vector<float> out = render(pool, f, Type::SvfII, in, control, shape, kSr);
                const Weights w = shapeWeights(shape);
                const double t1 = static_cast<double>(r * 0.33333f);
                const double t2 = static_cast<double>(r);
                LinearSvf one, two;
                double err = 0.0, peak = 0.0;
                for (size_t i = 0; i < in.size(); ++i) {
                    const double g = static_cast<double>(gain[i]);
                    double x = static_cast<double>(in[i]);
                    if (slope == 1) {
                        one.tick(x * (1.0 - 0.65 * t1), g, 2.0 * (1.0 - t1));
                        x = one.blend(w);
                    }
                    two.tick(x * (1.0 - 0.65 * t2), g, 2.0 * (1.0 - t2));
                    const double y = two.blend(w);
                    err = std::max(err, std::fabs(y - static_cast<double>(out[i])));
                    peak = std::max(peak, std::fabs(y));
                }
                EXPECT_GT(peak, 1e-5);
                EXPECT_LT(err, 1e-3 * peak);
            }
        }
    }
}

TEST(SvfII, LoudInputsAreHeldBackByTheirOwnDamping) {
    // Peak band-pass output for a sine at the cutoff, per unit input.
    Pool pool;
    constexpr float kSr = 96000.0f;
    const auto gainAt = [&](float resonance, float amplitude) {
        Filters f(0, resonance);
        const double fc = cutoffAt(0.5f, kSr);
        std::vector<float> in(96000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * fc * static_cast<double>(i)));
        const std::vector<float> out = render(pool, f, Type::SvfII, in, 0.5f, 0.5f, kSr);
        float peak = 0.0f;
        for (size_t i = in.size() / 2; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
        return static_cast<double>(peak / amplitude);
    };
    // Small: linear, a / 2R at the cutoff (0.415 / 0.2 at resonance 0.9).
    EXPECT_NEAR(gainAt(0.9f, 1e-3f), 2.075, 0.01);
    EXPECT_NEAR(gainAt(0.9f, 2e-3f) / gainAt(0.9f, 1e-3f), 1.0, 0.002);
    // Loud: doubling the input raises the resonant peak by clearly less than 2.
    for (float r : {0.9f, 1.0f}) {
        for (float a : {2.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "resonance " << r << " amplitude " << a);
            const double ratio = 2.0 * gainAt(r, 2.0f * a) / gainAt(r, a);
            EXPECT_LT(ratio, 1.75);
            EXPECT_GT(ratio, 1.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Ladder

TEST(Ladder, DcGainFollowsTheFeedbackAndLoudInputsAreCompressed) {
    struct Case {
        float resonance, input, settles;
    };
    const Case cases[] = {
        {0.0f, 0.01f, 0.01f},           // unity without feedback
        {0.5f, 0.01f, 0.01f / 3.5f},    // 1 / (1 + k), k = 5 x resonance
        {0.75f, 0.01f, 0.01f / 4.75f},  // still below the loop's limit of k = 4
        {0.0f, 10.0f, 10.0f / 3.0f},    // the saturator maps 0.3 x 10 = 3 to 1
        {0.0f, -10.0f, -10.0f / 3.0f},
    };
    Pool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "resonance " << c.resonance << " input " << c.input);
        Filters f(0, c.resonance);
        const std::vector<float> in(96000, c.input);
        const std::vector<float> out = render(pool, f, Type::Ladder, in, 0.5f, 0.0f, 96000.0f);
        EXPECT_NEAR(out.back(), c.settles, 2e-5f * std::fabs(c.settles) + 1e-8f);
    }
}

TEST(Ladder, OscillatesOnItsOwnAtFullResonance) {
    // At resonance 1 the feedback (5) exceeds the four stages' loss at their
    // corner (4): the DC level x / 6 is not stable, and a small constant input
    // starts an oscillation that the saturator holds at a fixed level.
    Pool pool;
    Filters f(0, 1.0f);
    const std::vector<float> in(4 * 96000, 0.01f);
    const std::vector<float> out = render(pool, f, Type::Ladder, in, 0.5f, 0.0f, 96000.0f);
    const auto swing = [&](size_t from, size_t to) {
        const auto [lo, hi] = std::minmax_element(out.begin() + static_cast<std::ptrdiff_t>(from),
                                                  out.begin() + static_cast<std::ptrdiff_t>(to));
        return *hi - *lo;
    };
    const float late = swing(out.size() - 9600, out.size());
    EXPECT_GT(late, 0.5f);
    EXPECT_LT(late, 5.0f);
    EXPECT_NEAR(swing(out.size() - 19200, out.size() - 9600), late, 0.01f * late);  // neither growing nor fading
}

TEST(Ladder, ResonantPeakAtItsCorner) {
    Pool pool;
    struct Case {
        float sr, control;
    };
    for (const Case c : {Case{96000.0f, 0.6f}, Case{192000.0f, 0.3f}}) {
        SCOPED_TRACE(testing::Message() << "rate " << c.sr << " control " << c.control);
        const std::vector<float> h = impulseResponse(pool, Type::Ladder, 0, 0.75f, c.control, 0.0f, c.sr, 32768);
        const double corner = ladderCornerAt(c.control, c.sr);
        // Coarse search, then a finer one around the best coarse point.
        double best = -1e9, at = 0.0;
        const auto search = [&](double from, double to, double step) {
            for (double f = from; f < to; f *= step) {
                const double db = an::responseDb(h, f);
                if (db > best) {
                    best = db;
                    at = f;
                }
            }
        };
        search(corner * 0.6, corner * 1.4, 1.01);
        search(at / 1.01, at * 1.01, 1.001);
        EXPECT_NEAR(at / corner, 1.0, 0.03);
        EXPECT_GT(best - an::responseDb(h, 0.0), 20.0);  // well above the pass band
    }
}

// ---------------------------------------------------------------------------
// Measured responses of all three types

TEST(VoiceFilterResponse, UnityAtDcAndTheDampingsLevelAtTheCutoff) {
    struct Case {
        Type type;
        int slope;
        float shape;
        double dc, atCutoff;  // dB; dc is NaN where a response has no DC level to speak of
    };
    // Without resonance each state-variable stage has damping 2: -6 dB at its
    // cutoff on every output. The ladder's four one-poles are 3 dB down each at
    // their corner.
    constexpr double kNoDc = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {Type::SvfI, 0, 0.0f, 0.0, -6.02},    {Type::SvfI, 0, 0.5f, kNoDc, -6.02},
        {Type::SvfI, 0, 1.0f, kNoDc, -6.02},    {Type::SvfI, 1, 0.0f, 0.0, -12.04},
        {Type::SvfI, 1, 0.5f, kNoDc, -12.04},   {Type::SvfII, 0, 0.0f, 0.0, -6.02},
        {Type::SvfII, 0, 0.5f, kNoDc, -6.02},   {Type::SvfII, 0, 1.0f, kNoDc, -6.02},
        {Type::SvfII, 1, 0.0f, 0.0, -12.04},  {Type::SvfII, 1, 1.0f, kNoDc, -12.04},
        {Type::Ladder, 0, 0.0f, 0.0, -12.04}, {Type::Ladder, 1, 0.7f, 0.0, -12.04},
    };
    Pool pool;
    constexpr float kSr = 96000.0f, kControl = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.type) << " slope " << c.slope << " shape " << c.shape);
        const std::vector<float> h = impulseResponse(pool, c.type, c.slope, 0.0f, kControl, c.shape, kSr);
        const double fc = c.type == Type::Ladder ? ladderCornerAt(kControl, kSr) : cutoffAt(kControl, kSr);
        if (!std::isnan(c.dc)) {
            EXPECT_NEAR(an::responseDb(h, 0.0), c.dc, 0.01);
        }
        EXPECT_NEAR(an::responseDb(h, fc), c.atCutoff, 0.1);
    }
}

TEST(VoiceFilterResponse, SlopesFarFromTheCutoff) {
    struct Case {
        Type type;
        int slope;
        float shape;
        double from;       // octave measured: from x cutoff to 2 from x cutoff
        double perOctave;  // dB from the lower to the upper frequency
    };
    // From 16 (or 1/32) times the cutoff for one stage, 8 (or 1/16) for two,
    // where the response is still well above the noise floor of single
    // precision; the slopes there fall short of their asymptotes by about
    // 0.1 dB per stage.
    const Case cases[] = {
        {Type::SvfI, 0, 0.0f, 16.0, -12.0},     {Type::SvfI, 1, 0.0f, 8.0, -24.0},
        {Type::SvfI, 0, 1.0f, 1.0 / 32, 12.0},  {Type::SvfI, 1, 1.0f, 1.0 / 16, 24.0},
        {Type::SvfI, 0, 0.5f, 16.0, -6.0},      {Type::SvfI, 1, 0.5f, 16.0, -12.0},
        {Type::SvfII, 0, 0.0f, 16.0, -12.0},    {Type::SvfII, 1, 0.0f, 8.0, -24.0},
        {Type::SvfII, 0, 1.0f, 1.0 / 32, 12.0}, {Type::SvfII, 1, 1.0f, 1.0 / 16, 24.0},
        {Type::SvfII, 1, 0.5f, 16.0, -12.0},    {Type::Ladder, 0, 0.0f, 8.0, -24.0},
    };
    Pool pool;
    constexpr float kSr = 96000.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.type) << " slope " << c.slope << " shape " << c.shape);
        // Low-pass slopes from a low cutoff (110 Hz), high-pass ones from a
        // high one (3.5 kHz), so that both stay clear of the rate's edges.
        const float control = c.from > 1.0 ? 0.125f : 0.75f;
        const std::vector<float> h = impulseResponse(pool, c.type, c.slope, 0.0f, control, c.shape, kSr, 32768);
        const double fc = c.type == Type::Ladder ? ladderCornerAt(control, kSr) : cutoffAt(control, kSr);
        const double octave = an::responseDb(h, 2.0 * c.from * fc) - an::responseDb(h, c.from * fc);
        EXPECT_NEAR(octave, c.perOctave, 0.3);
    }
}

// ---------------------------------------------------------------------------
// State and numerical health

TEST(VoiceFilterState, EachTypeResumesFromItsOwnStateAcrossCalls) {
    // One VCF object alternating between SVF I and the ladder block by block
    // gives exactly what two objects running one type each give: neither type
    // resets or touches the other's state. The same for SVF II between calls
    // with other filters running in between.
    Pool pool;
    const std::vector<float> in = loudInput(6 * kBlock);
    Filters shared(1, 0.7f), svfOnly(1, 0.7f), ladderOnly(1, 0.7f);
    Filters svf2(1, 0.7f), svf2Interleaved(1, 0.7f);
    for (int b = 0; b < 6; ++b) {
        const std::span<const float> block(in.data() + b * kBlock, kBlock);
        const Type t = b % 2 ? Type::Ladder : Type::SvfI;
        const std::vector<float> got = render(pool, shared, t, block, 0.4f, 0.3f, 96000.0f);
        const std::vector<float> want = render(pool, t == Type::SvfI ? svfOnly : ladderOnly, t, block, 0.4f, 0.3f,
                                               96000.0f);
        EXPECT_EQ(got, want) << "block " << b;

        const std::vector<float> a = render(pool, svf2, Type::SvfII, block, 0.4f, 0.3f, 96000.0f);
        render(pool, svf2Interleaved, Type::SvfI, block, 0.4f, 0.3f, 96000.0f);
        const std::vector<float> c = render(pool, svf2Interleaved, Type::SvfII, block, 0.4f, 0.3f, 96000.0f);
        EXPECT_EQ(a, c) << "block " << b;
    }
    // And the state really carries over: a fresh filter differs in the last block.
    Filters fresh(1, 0.7f);
    const std::span<const float> last(in.data() + 4 * kBlock, kBlock);
    EXPECT_NE(render(pool, fresh, Type::SvfI, last, 0.4f, 0.3f, 96000.0f),
              render(pool, svfOnly, Type::SvfI, last, 0.4f, 0.3f, 96000.0f));
}

TEST(VoiceFilterHealth, FiniteAndNormalForEveryControlInRange) {
    // Loud input, then silence, at every combination on a grid of the
    // controls, with subnormals enabled: every output sample and every state
    // stays finite, bounded and never subnormal.
    const SubnormalsOn subnormals;
    Pool pool;
    const std::vector<float> loud = loudInput(6 * kBlock);
    std::vector<float> signal(loud);
    signal.resize(loud.size() + 12 * kBlock, 0.0f);
    std::vector<float> sweep(signal.size());
    for (size_t i = 0; i < sweep.size(); ++i)  // -1 .. 2 and back, twice per block
        sweep[i] = 0.5f + 1.5f * std::sin(static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 256.0f);

    for (Type type : {Type::SvfI, Type::SvfII, Type::Ladder}) {
        for (int slope : {0, 1}) {
            if (type == Type::Ladder && slope == 1) continue;  // slope does not apply
            for (float r : {0.0f, 0.5f, 0.9f, 1.0f}) {
                for (float shape : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
                    if (type == Type::Ladder && shape > 0.0f) continue;  // nor does shape
                    for (float sr : {88200.0f, 96000.0f, 192000.0f, 384000.0f, 768000.0f}) {
                        for (float control : {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, NAN}) {
                            Filters f(slope, r);
                            const std::vector<float> out =
                                std::isnan(control) ? render(pool, f, type, signal, sweep, shape, sr)
                                                    : render(pool, f, type, signal, control, shape, sr);
                            const auto bad = std::find_if(out.begin(), out.end(),
                                                          [](float v) { return !clean(v) || std::fabs(v) > 100.0f; });
                            ASSERT_EQ(bad, out.end())
                                << name(type) << " slope " << slope << " resonance " << r << " shape " << shape
                                << " rate " << sr << " control "
                                << (std::isnan(control) ? std::string("sweep") : std::to_string(control))
                                << ": sample " << (bad - out.begin()) << " = " << *bad;
                            ASSERT_TRUE(stateClean(f));
                        }
                    }
                }
            }
        }
    }
}

TEST(VoiceFilterHealth, SilenceAfterLoudInputEndsInExactZero) {
    // Without resonance to sustain it, the ring-down ends in exact zeros, with
    // subnormals enabled and none on the way.
    const SubnormalsOn subnormals;
    Pool pool;
    for (Type type : {Type::SvfI, Type::SvfII, Type::Ladder}) {
        for (float r : {0.0f, 0.5f}) {
            for (float sr : {88200.0f, 768000.0f}) {
                for (float control : {-1.0f, 0.5f, 2.0f}) {
                    SCOPED_TRACE(testing::Message() << name(type) << " resonance " << r << " rate " << sr
                                                    << " control " << control);
                    Filters f(1, r);
                    render(pool, f, type, loudInput(4 * kBlock), control, 0.3f, sr);
                    const std::vector<float> silence(kBlock, 0.0f);
                    int blocks = 0;
                    bool silent = false;
                    // Five seconds is far more than the slowest of these needs.
                    while (!silent && blocks < static_cast<int>(5.0f * sr / kBlock)) {
                        const std::vector<float> out = render(pool, f, type, silence, control, 0.3f, sr);
                        ASSERT_TRUE(std::all_of(out.begin(), out.end(), clean));
                        silent = std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
                        ++blocks;
                    }
                    EXPECT_TRUE(silent);
                    const std::vector<float> after = render(pool, f, type, silence, control, 0.3f, sr);
                    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
                }
            }
        }
    }
}
