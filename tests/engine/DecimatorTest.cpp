#include "engine/Downsamplerx2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Runs n blocks of 512 input samples through a fresh decimator.
std::vector<float> decimate(const std::vector<float>& input) {
    Downsamplerx2 d;
    std::vector<float> out(input.size() / 2);
    for (size_t i = 0; i < input.size(); i += 512) d.process(input.data() + i, out.data() + i / 2, 256);
    return out;
}

double rms(const std::vector<float>& x, size_t from) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * double(x[i]);
    return std::sqrt(s / double(x.size() - from));
}
} // namespace

TEST(Decimator, KernelIsSymmetricWithUnityGain) {
    double sum = 0;
    for (int j = 0; j < 65; ++j) {
        EXPECT_EQ(linphase_kernel[j], linphase_kernel[64 - j]);
        sum += double(linphase_kernel[j]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(Decimator, ConstantInputSettlesToOne) {
    const auto out = decimate(std::vector<float>(2048, 1.0f));
    for (size_t m = 40; m < out.size(); ++m) EXPECT_NEAR(out[m], 1.0f, 2e-6f) << m;
}

TEST(Decimator, ImpulseGivesTheKernelDelayedBy17) {
    for (int phase : {0, 1}) {
        std::vector<float> in(1024, 0.0f);
        in[static_cast<size_t>(phase)] = 1.0f;
        const auto out = decimate(in);
        for (int m = 0; m < 512; ++m) {
            const int j = 66 - 2 * m + phase;  // kernel tap that meets the impulse
            const float expected = (j >= 0 && j <= 64) ? linphase_kernel[j] : 0.0f;
            EXPECT_EQ(out[static_cast<size_t>(m)], expected) << "phase " << phase << " m " << m;
        }
        if (phase == 0) {
            EXPECT_EQ(out[17], linphase_kernel[32]);
        }
    }
}

TEST(Decimator, FrequencyResponse) {
    // Frequencies relative to the output rate: the pass band is flat, the
    // output Nyquist frequency and above are suppressed.
    struct Case {
        double frequency;
        double minDb, maxDb;
    } cases[] = {{0.1, -0.11, 0.11}, {0.3, -0.12, 0.11}, {0.36, -4.3, -3.3}, {0.4, -13.0, -11.0}, {0.5, -200.0, -90.0},
                 {0.6, -200.0, -100.0}, {0.9, -200.0, -100.0}};
    for (const auto& c : cases) {
        std::vector<float> in(512 * 64);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * c.frequency / 2.0 * double(i) + 0.3));
        const auto out = decimate(in);
        const double db = 20.0 * std::log10(rms(out, 512) / (1.0 / std::sqrt(2.0)) + 1e-30);
        EXPECT_GE(db, c.minDb) << c.frequency;
        EXPECT_LE(db, c.maxDb) << c.frequency;
    }
}

TEST(Decimator, ShortAndLongCallsAgreeWithOneChunk) {
    std::vector<float> in(2048);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.01 * double(i)));
    Downsamplerx2 whole, pieces;
    std::vector<float> a(1024), b(1024);
    whole.process(in.data(), a.data(), 1024);  // four chunks in one call
    for (size_t i = 0; i < in.size(); i += 64) pieces.process(in.data() + i, b.data() + i / 2, 32);
    EXPECT_EQ(a, b);
}
