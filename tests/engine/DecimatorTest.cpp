#include "engine/Downsamplerx2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

TEST(Decimator, SilenceIsSkippedAndTheSignalResumesBitForBit) {
    // The same signal with stretches of silence, once as +0 (which the
    // decimator skips while its history is +0 too) and once as -0 (which it
    // filters like any other input, and which gives the same sums): the
    // outputs agree bit for bit, for silences shorter and longer than the
    // filter's history, starting at the first sample or later, in calls of
    // several lengths.
    const struct {
        size_t from, length;
    } silences[] = {{0, 700}, {1000, 40}, {1200, 66}, {1400, 67}, {1600, 1500}, {3300, 2}, {3400, 900}};
    std::vector<float> plus(4608), minus(4608);
    for (size_t i = 0; i < plus.size(); ++i)
        plus[i] = minus[i] = static_cast<float>(0.8 * std::sin(0.037 * double(i)) + 0.1 * std::sin(1.9 * double(i)));
    for (const auto& s : silences)
        for (size_t i = s.from; i < s.from + s.length; ++i) {
            plus[i] = 0.0f;
            minus[i] = -0.0f;
        }
    for (unsigned long frames : {2ul, 6ul, 64ul, 256ul, 768ul}) {
        SCOPED_TRACE(frames);
        Downsamplerx2 skipping, filtering;
        std::vector<float> a(plus.size() / 2), b(plus.size() / 2);
        for (size_t i = 0; i + 2 * frames <= plus.size(); i += 2 * frames) {
            skipping.process(plus.data() + i, a.data() + i / 2, frames);
            filtering.process(minus.data() + i, b.data() + i / 2, frames);
        }
        for (size_t k = 0; k < a.size(); ++k) {
            uint32_t x, y;
            std::memcpy(&x, &a[k], sizeof x);
            std::memcpy(&y, &b[k], sizeof y);
            ASSERT_EQ(x, y) << "output " << k;
        }
    }
}
