#include "voice/SmallFilters.h"

#include "voice/Analysis.h"
#include "support/SubnormalsOn.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
namespace an = ambrel::analysis;

namespace {

std::vector<float> impulse(size_t n) {
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

} // namespace

TEST(Hpf1p, TenHertzDcBlockerAtNinetySixKilohertz) {
    Hpf1p hpf;
    std::vector<float> step(96000, 1.0f);
    std::vector<float> out(step.size());
    hpf.process(step.data(), out.data(), 16);  // no cutoff yet: pole 0, silence
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 16, [](float v) { return v == 0.0f; }));

    Hpf1p blocker;
    blocker.setFc(10.0f / 96000.0f);
    // Worked out in double precision: 0.99934572, the exact pole rounded.
    EXPECT_NEAR(blocker.pole, 0.99935f, 1e-5f);
    blocker.process(step.data(), out.data(), out.size());
    EXPECT_EQ(out[0], -blocker.pole);  // the inverted sign
    EXPECT_NEAR(out[1], -blocker.pole * blocker.pole, 1e-6f);
    EXPECT_EQ(out.back(), 0.0f);  // a constant input decays to nothing

    // Level: the corner near 10 Hz, flat far above it.
    Hpf1p fresh;
    fresh.setFc(10.0f / 96000.0f);
    std::vector<float> h = impulse(1 << 19);
    fresh.process(h.data(), h.data(), h.size());
    EXPECT_NEAR(an::responseDb(h, 10.0 / 96000.0), -3.0, 0.3);
    EXPECT_NEAR(an::responseDb(h, 1000.0 / 96000.0), 0.0, 0.01);
    EXPECT_NEAR(an::responseDb(h, 0.5), 0.0, 0.01);
}

// The voice's DC blocker at every rate the voices can run at (twice the host
// rate, up to twice 768 kHz and beyond): a 10 Hz corner, and a constant input
// gone within half a second. The cutoff is formed as the voice forms it, in
// single precision.
TEST(Hpf1p, KeepsItsTenHertzCornerAtEverySynthesisRate) {
    for (double rate : {2469.1356, 16000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 705600.0,
                        768000.0, 1411200.0, 1536000.0, 2469135.6}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        Hpf1p blocker;
        blocker.setFc(10.0f / static_cast<float>(rate));
        ASSERT_LT(blocker.pole, 1.0f);
        // |H|^2 = p^2 2 (1 - cos w) / (1 - 2 p cos w + p^2) is 1/2 at the
        // corner; bisection on a logarithmic scale.
        const double p = static_cast<double>(blocker.pole);
        const auto power = [&](double hz) {
            const double c = std::cos(2.0 * std::numbers::pi * hz / rate);
            return p * p * 2.0 * (1.0 - c) / (1.0 - 2.0 * p * c + p * p);
        };
        double lo = 1.0, hi = 100.0;
        for (int i = 0; i < 100; ++i) {
            const double mid = std::sqrt(lo * hi);
            if (power(mid) < 0.5) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        // Below 16 kHz the one-pole's own law departs from 10 Hz (10.26 Hz at
        // 2.5 kHz); from there on only the rounding of the pole is left.
        EXPECT_NEAR(lo, 10.0, rate < 16000.0 ? 0.3 : 0.05);

        const auto n = static_cast<size_t>(rate * 0.5);
        std::vector<float> in(n, 1.0f), out(n);
        blocker.process(in.data(), out.data(), n);
        EXPECT_LT(std::fabs(out.back()), 1e-6f);
    }
}

TEST(Lpf1p, SmootherAtOneThousandthReachesSixtyThreePercentAfterAbout160Samples) {
    Lpf1p lpf;
    lpf.setFc(0.001f);
    // Single precision gives 0.006271 (the exact value is 0.006263).
    EXPECT_NEAR(lpf.smoothingCoef, 0.00626f, 2e-5f);
    std::vector<float> out(1000);
    std::vector<float> step(out.size(), 1.0f);
    lpf.process(step.data(), out.data(), static_cast<int>(out.size()));
    EXPECT_FLOAT_EQ(out[0], lpf.smoothingCoef);
    const auto reached = std::find_if(out.begin(), out.end(), [](float v) { return v >= 1.0f - std::exp(-1.0f); });
    EXPECT_NEAR(static_cast<double>(reached - out.begin()), 160.0, 2.0);
}

TEST(Lpf2p, ButterworthAtAQuarterOfTheRate) {
    Lpf2p lpf;
    lpf.setFc(0.25f, 0.0f);
    EXPECT_NEAR(lpf.b0, 0.2929f, 1e-4f);  // 1 / (2 + sqrt 2)
    EXPECT_NEAR(lpf.b1, 0.5858f, 1e-4f);
    EXPECT_NEAR(lpf.a1, 0.0f, 1e-7f);
    EXPECT_NEAR(lpf.a2, 0.1716f, 1e-4f);

    std::vector<float> h = impulse(4096);
    lpf.process(h.data(), h.data(), static_cast<int>(h.size()));
    EXPECT_NEAR(an::responseDb(h, 0.0), 0.0, 1e-4);     // DC gain 1
    EXPECT_NEAR(an::responseDb(h, 0.25), -3.01, 0.01);  // half power at the cutoff
    EXPECT_LT(an::responseDb(h, 0.49), -40.0);          // the bilinear zero at Nyquist

    // Toward resonance 1 the damping vanishes: a peak appears near the cutoff.
    Lpf2p resonant;
    resonant.setFc(0.05f, 0.9f);
    std::vector<float> r = impulse(16384);
    resonant.process(r.data(), r.data(), static_cast<int>(r.size()));
    EXPECT_NEAR(an::responseDb(r, 0.0), 0.0, 1e-3);
    EXPECT_GT(an::responseDb(r, 0.05), 10.0);
}

TEST(Lpf2p, ZeroCutoffSilences) {
    Lpf2p lpf;
    lpf.setFc(0.1f, 0.3f);
    std::vector<float> x(64, 0.7f), y(64);
    lpf.process(x.data(), y.data(), 64);
    ASSERT_NE(y.back(), 0.0f);
    lpf.setFc(0.0f, 0.3f);
    lpf.process(x.data(), y.data(), 64);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
}

TEST(SmallFilters, SettingTheStoredCutoffAgainChangesNothing) {
    // Coefficients are recomputed only for a new cutoff; for Lpf2p that means
    // a new resonance alone is not taken.
    Lpf2p lpf2;
    lpf2.setFc(0.1f, 0.0f);
    const float a2 = lpf2.a2;
    lpf2.setFc(0.1f, 0.9f);
    EXPECT_EQ(lpf2.a2, a2);
    lpf2.setFc(0.1000001f, 0.9f);
    EXPECT_NE(lpf2.a2, a2);

    Hpf1p hpf;
    hpf.setFc(0.01f);
    hpf.pole = 0.5f;  // a marker: untouched unless recomputed
    hpf.setFc(0.01f);
    EXPECT_EQ(hpf.pole, 0.5f);
    Lpf1p lpf1;
    lpf1.setFc(0.01f);
    lpf1.smoothingCoef = 0.5f;
    lpf1.setFc(0.01f);
    EXPECT_EQ(lpf1.smoothingCoef, 0.5f);
}

TEST(SmallFilters, InPlaceGivesTheSameAsSeparateBuffers) {
    std::vector<float> x(300);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.1f * static_cast<float>(i)) + (i % 50 < 25 ? 0.5f : -0.5f);
    const int n = static_cast<int>(x.size());
    std::vector<float> apart(x.size()), inPlace(x);

    Hpf1p h1, h2;
    h1.setFc(0.002f);
    h2.setFc(0.002f);
    h1.process(x.data(), apart.data(), x.size());
    h2.process(inPlace.data(), inPlace.data(), inPlace.size());
    EXPECT_EQ(apart, inPlace);

    inPlace = x;
    Lpf1p l1, l2;
    l1.setFc(0.01f);
    l2.setFc(0.01f);
    l1.process(x.data(), apart.data(), n);
    l2.process(inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(apart, inPlace);

    inPlace = x;
    Lpf2p b1, b2;
    b1.setFc(0.05f, 0.5f);
    b2.setFc(0.05f, 0.5f);
    b1.process(x.data(), apart.data(), n);
    b2.process(inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(apart, inPlace);
}

// A DC blocker and a low-pass run in one pass give, bit for bit, what the two
// passes give, in either order, with the state carried from block to block
// (the second block starts loud and ends in the flush range).
TEST(SmallFilters, InSeriesInOnePassIsBothPassesOneAfterTheOther) {
    std::vector<float> x(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 384 ? std::sin(0.07f * static_cast<float>(i)) + (i % 60 < 30 ? 0.8f : -0.3f) : 0.0f;
    const int half = static_cast<int>(x.size() / 2);
    const auto prepared = [](Hpf1p& h, Lpf2p& l) {
        h.setFc(0.0005f);
        l.setFc(0.04f, 0.7f);
    };

    Hpf1p h1, h2, h3, h4;
    Lpf2p l1, l2, l3, l4;
    prepared(h1, l1);
    prepared(h2, l2);
    prepared(h3, l3);
    prepared(h4, l4);
    std::vector<float> twoPasses(x.size()), onePass(x.size()), lowFirst(x.size()), lowFirstOnePass(x);
    for (int b = 0; b < 2; ++b) {
        const float* in = x.data() + b * half;
        float* a = twoPasses.data() + b * half;
        h1.process(in, a, static_cast<size_t>(half));
        l1.process(a, a, half);
        processInSeries(h2, l2, in, onePass.data() + b * half, half);

        float* c = lowFirst.data() + b * half;
        l3.process(in, c, half);
        h3.process(c, c, static_cast<size_t>(half));
        processInSeries(l4, h4, lowFirstOnePass.data() + b * half, lowFirstOnePass.data() + b * half, half);
    }
    EXPECT_EQ(twoPasses, onePass);
    EXPECT_EQ(lowFirst, lowFirstOnePass);
    EXPECT_EQ(h1.lastOutput, h2.lastOutput);
    EXPECT_EQ(l1.w1, l2.w1);
    EXPECT_EQ(l3.w2, l4.w2);
    EXPECT_EQ(h3.lastInput, h4.lastInput);
}

TEST(SmallFilters, SilenceAfterLoudInputEndsInExactZeroWithoutSubnormals) {
    const SubnormalsOn subnormals;
    std::vector<float> loud(4096);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 40) % 2 ? 10.0f : -10.0f;
    std::vector<float> silence(1 << 18, 0.0f);  // 2.7 s at 96 kHz
    const auto check = [](const std::vector<float>& out) {
        EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; }));
        EXPECT_EQ(out.back(), 0.0f);
    };
    std::vector<float> out(silence.size());
    const int n = static_cast<int>(silence.size());

    Hpf1p hpf;
    hpf.setFc(10.0f / 96000.0f);
    std::vector<float> scratch(loud.size());
    hpf.process(loud.data(), scratch.data(), loud.size());
    hpf.process(silence.data(), out.data(), silence.size());
    check(out);

    Lpf1p lpf1;
    lpf1.setFc(0.001f);
    lpf1.process(loud.data(), scratch.data(), static_cast<int>(loud.size()));
    lpf1.process(silence.data(), out.data(), n);
    check(out);

    Lpf2p lpf2;
    lpf2.setFc(0.01f, 0.95f);
    lpf2.process(loud.data(), scratch.data(), static_cast<int>(loud.size()));
    lpf2.process(silence.data(), out.data(), n);
    check(out);
}
