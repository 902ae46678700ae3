// The fast power of two behind every oscillator pitch and filter cutoff: its
// accuracy over the whole range the voices use, its continuity and
// monotonicity at whole exponents (every A of the keyboard), and the
// agreement of its scalar and four-wide forms.

#include "engine/Simd.h"
#include "voice/FastExp2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

// Every float in [n - 2^-12, n + 2^-12) for each whole n in 1..15, and the
// start of the range, where the fraction is tiny: 2^19 values per exponent
// at most, all the neighbours a rounding could disturb.
std::vector<float> aroundWholeExponents() {
    std::vector<float> x;
    for (uint32_t b = 0; std::bit_cast<float>(b) < 0x1p-12f; b += 1021) x.push_back(std::bit_cast<float>(b));
    for (int n = 1; n < 16; ++n) {
        const float from = static_cast<float>(n) - 0x1p-12f, to = static_cast<float>(n) + 0x1p-12f;
        for (float v = from; v < to; v = std::nextafter(v, to)) x.push_back(v);
    }
    return x;
}

// [0, 16) in steps of 2^-16, about a million values.
std::vector<float> denseSweep() {
    std::vector<float> x;
    for (int i = 0; i < 16 << 16; ++i) x.push_back(static_cast<float>(i) * 0x1p-16f);
    return x;
}

} // namespace

TEST(FastExp2, WithinFourMillionthsOfThePowerOfTwoEverywhere) {
    double worst = 0.0, worstAt = 0.0;
    for (const std::vector<float>& xs : {denseSweep(), aroundWholeExponents()}) {
        for (float x : xs) {
            const double exact = std::exp2(static_cast<double>(x));
            const double error = std::fabs(static_cast<double>(fastExp2(x)) / exact - 1.0);
            if (error > worst) {
                worst = error;
                worstAt = static_cast<double>(x);
            }
        }
    }
    std::printf("[ measured ] largest error %.3g (%.4f cent) at x = %.6f\n", worst, cents(1.0 + worst, 1.0), worstAt);
    EXPECT_LT(worst, 3.6e-6);  // 0.006 cent
}

TEST(FastExp2, ExactAtWholeExponentsAndContinuousAcrossThem) {
    for (int n = 0; n < 32; ++n) {
        SCOPED_TRACE(n);
        const float whole = static_cast<float>(n);
        EXPECT_EQ(fastExp2(whole), std::ldexp(1.0f, n));
        if (n == 0) continue;
        // From the largest float below n to n the result rises by what 2^x
        // rises there, give or take a rounding: no jump.
        const float justBelow = std::nextafter(whole, 0.0f);
        const double rise = static_cast<double>(fastExp2(whole)) - static_cast<double>(fastExp2(justBelow));
        const double exactRise = std::exp2(static_cast<double>(n)) - std::exp2(static_cast<double>(justBelow));
        const double ulp = std::ldexp(static_cast<double>(std::numeric_limits<float>::epsilon()), n);
        EXPECT_GE(rise, 0.0);
        EXPECT_LE(rise, exactRise + ulp);
    }
}

TEST(FastExp2, NeverFallsAsItsArgumentRises) {
    for (const std::vector<float>& xs : {denseSweep(), aroundWholeExponents()}) {
        // Both lists are in ascending order apart from the jumps between the
        // windows of aroundWholeExponents, which also ascend.
        float previousX = -1.0f, previous = 0.0f;
        int falls = 0;
        for (float x : xs) {
            ASSERT_GT(x, previousX);
            const float y = fastExp2(x);
            if (y < previous && ++falls < 5) ADD_FAILURE() << "falls at " << x << ": " << y << " < " << previous;
            previousX = x;
            previous = y;
        }
        EXPECT_EQ(falls, 0);
    }
}

TEST(FastExp2, FourAtATimeGivesTheScalarBits) {
    for (const std::vector<float>& xs : {denseSweep(), aroundWholeExponents()}) {
        alignas(16) float in[4], out[4];
        for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
            for (int k = 0; k < 4; ++k) in[k] = xs[i + static_cast<std::size_t>(k)];
            simd::store(out, fastExp2(simd::load(in)));
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(std::bit_cast<uint32_t>(out[k]), std::bit_cast<uint32_t>(fastExp2(in[k]))) << in[k];
        }
    }
}

TEST(FastExp2, EveryKeyIsInEqualTemperamentWithAAt440) {
    // 27.5 Hz x fastExp2(8 v) for the keyboard voltage of every key, against
    // 440 Hz x 2^((key - 69) / 12).
    double worst = 0.0;
    for (int key = 21; key <= 127; ++key) {
        const float v = static_cast<float>(key - 21) / 96.0f;
        const double f = 27.5 * static_cast<double>(fastExp2(8.0f * v));
        const double error = cents(f, 440.0 * std::exp2((key - 69) / 12.0));
        worst = std::max(worst, std::fabs(error));
        if (key % 12 == 9) {
            EXPECT_EQ(error, 0.0) << "key " << key;  // every A
        }
        EXPECT_LT(std::fabs(error), 0.01) << "key " << key;
    }
    const double a4 = 27.5 * static_cast<double>(fastExp2(4.0f));
    EXPECT_LT(std::fabs(cents(a4, 440.0)), 0.05);
    const double gSharp4 = 27.5 * static_cast<double>(fastExp2(8.0f * (47.0f / 96.0f)));
    EXPECT_NEAR(cents(a4, gSharp4), 100.0, 0.01);
    std::printf("[ measured ] keys 21..127: largest deviation from equal temperament %.4f cent\n", worst);
}
