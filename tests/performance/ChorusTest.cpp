#include "performance/Chorus.h"
#include "performance/VIDelay.h"
#include "voice/SmallFilters.h"

#include "performance/EffectsRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
using namespace ambrel::effects_test;

namespace {

// The rate and sweep the owner sets for a rate in hertz: the sweep shrinks
// as the rate grows.
void setRate(Chorus& chorus, float hertz) {
    chorus.rate = hertz;
    chorus.depthScale = 0.3f * Chorus::kMaxDepth / hertz;
}

// Runs `left` through the chorus block by block with constant mix and depth;
// `right` comes in (overwritten by the chorus) and goes out. `each` is called
// after every block.
void render(Chorus& chorus, BlockPool& pool, std::vector<float>& left, std::vector<float>& right, float mix,
            float depth, float sampleRate, const std::function<void()>& each = {}) {
    const size_t block = static_cast<size_t>(pool.frames());
    Buffer channels[2] = {Buffer(pool.info()), Buffer(pool.info())};
    Buffer mixes(pool.info()), depths(pool.info());
    mixes.fill(mix);
    depths.fill(depth);
    const int64_t before = pool.used();
    for (size_t i = 0; i + block <= left.size(); i += block) {
        std::copy_n(left.begin() + static_cast<long>(i), block, channels[0].data());
        std::copy_n(right.begin() + static_cast<long>(i), block, channels[1].data());
        chorus.process(channels, mixes, depths, sampleRate);
        ASSERT_EQ(pool.used(), before) << "scratch buffers given back";
        std::copy_n(channels[0].data(), block, left.begin() + static_cast<long>(i));
        std::copy_n(channels[1].data(), block, right.begin() + static_cast<long>(i));
        if (each) each();
    }
}

} // namespace

TEST(VIDelay, ReadsTheDelayedSampleWithLinearInterpolation) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float delay;
        float lag;  // the delay actually read, in samples
    } cases[] = {
        {"0 reads the sample just written", 0.0f, 0.0f},
        {"a hair above 0", 1e-7f, 0.0f},
        {"whole samples", 3.0f, 3.0f},
        {"half way between two samples", 2.5f, 2.5f},
        {"the longest delay", 8.0f, 8.0f},
        {"beyond the line: the longest", 100.0f, 8.0f},
        {"negative: none", -5.0f, 0.0f},
        {"not a number: none", kNaN, 0.0f},
    };
    const std::vector<float> in = noise(50, 11);  // past several wraps of the line
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VIDelay line(8);
        ASSERT_EQ(line.maximumDelay(), 8);
        std::vector<float> delays(in.size(), c.delay), out(in.size());
        line.process(in.data(), out.data(), delays.data(), static_cast<int>(in.size()));
        const auto at = [&](int k) { return k >= 0 ? in[static_cast<size_t>(k)] : 0.0f; };
        for (int k = 0; k < static_cast<int>(in.size()); ++k) {
            const int whole = static_cast<int>(c.lag);
            const float frac = c.lag - static_cast<float>(whole);
            const float expected = (1.0f - frac) * at(k - whole) + frac * at(k - whole - 1);
            if (c.delay == 0.0f || c.delay != c.delay || c.delay < 0.0f) {
                ASSERT_EQ(out[static_cast<size_t>(k)], expected) << k;  // exactly the input
            } else {
                ASSERT_NEAR(out[static_cast<size_t>(k)], expected, 1e-6f) << k;
            }
        }
    }
}

TEST(VIDelay, InPlaceAndClear) {
    VIDelay line(4);
    std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> delays(x.size(), 2.0f);
    line.process(x.data(), x.data(), delays.data(), static_cast<int>(x.size()));
    EXPECT_EQ(x, (std::vector<float>{0, 0, 1, 2, 3, 4, 5, 6}));
    line.clear();
    std::vector<float> y = {9, 9, 9};
    line.process(y.data(), y.data(), delays.data(), 3);
    EXPECT_EQ(y, (std::vector<float>{0, 0, 9}));
}

TEST(Chorus, DepthZeroIsABandLimitedCopyDelayedByTheCentreTime) {
    // 0.022 s: 1056 samples at 48 kHz. The wet signal is that delay between
    // the two band-limiting filter pairs; with mix 1, right = 2 dry + wet.
    struct Case {
        float rate;
        int delay;
    } cases[] = {{48000.0f, 1056}, {96000.0f, 2112}, {192000.0f, 4224}, {384000.0f, 8448}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Chorus chorus;
        setRate(chorus, 1.9f);
        BlockPool pool(256);
        const size_t n = static_cast<size_t>(c.rate) / 256 * 256;  // about a second
        const std::vector<float> in = noise(n, 12);
        std::vector<float> left = in, right(n, 0.0f);
        render(chorus, pool, left, right, 1.0f, 0.0f, c.rate);
        // The single-precision one-pole that smooths the delay comes to rest
        // a fraction of a sample short of a constant input (where a step no
        // longer changes its state): 0.4 samples at 384 kHz.
        const float settled = chorus.delayTime();
        EXPECT_NEAR(settled, static_cast<float>(c.delay), 0.5f);
        EXPECT_LE(settled, static_cast<float>(c.delay));
        EXPECT_EQ(left, in);

        Hpf1p hpIn, hpOut;
        Lpf2p lpIn, lpOut;
        hpIn.setFc(48.2f / c.rate);
        lpIn.setFc(6600.0f / c.rate, 0.0f);
        lpOut.setFc(6900.0f / c.rate, 0.0f);
        hpOut.setFc(14.6f / c.rate);
        std::vector<float> band(n), wet(n, 0.0f);
        hpIn.process(in.data(), band.data(), n);
        lpIn.process(band.data(), band.data(), static_cast<int>(n));
        // Delayed by the settled delay, between whole samples by linear
        // interpolation.
        const size_t whole = static_cast<size_t>(settled);
        const float frac = settled - static_cast<float>(whole);
        for (size_t i = whole + 1; i < n; ++i) wet[i] = (1.0f - frac) * band[i - whole] + frac * band[i - whole - 1];
        lpOut.process(wet.data(), wet.data(), static_cast<int>(n));
        hpOut.process(wet.data(), wet.data(), n);
        // From 0.3 s on, once the delay has settled and the glide toward it
        // has left the filters.
        float worst = 0.0f;
        for (size_t i = n * 3 / 10; i < n; ++i) worst = std::max(worst, std::fabs(right[i] - 2.0f * in[i] - wet[i]));
        EXPECT_LT(worst, 1e-4f);
        EXPECT_GT(peak(wet, n / 2), 0.1f);
    }
}

TEST(Chorus, SlowestRateAtFullDepthSweepsFromFourToFortyMilliseconds) {
    // 0.3 Hz: one period in 3.33 s; the phase starts at the longest delay and
    // reaches the shortest half a period later. Recorded every 16 samples.
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        Chorus chorus;
        setRate(chorus, 0.3f);
        BlockPool pool(16);
        const size_t n = static_cast<size_t>(rate) * 4;
        std::vector<float> left = noise(n, 13), right(n);
        float lo = 1e9f, hi = 0.0f;
        size_t done = 0;
        render(chorus, pool, left, right, 0.5f, 1.0f, rate, [&] {
            done += 16;
            if (done < static_cast<size_t>(rate) / 20) return;  // the smoother's start from 0
            lo = std::min(lo, chorus.delayTime());
            hi = std::max(hi, chorus.delayTime());
        });
        EXPECT_GE(lo, Chorus::kMinDelayTime * rate - 0.01f);
        EXPECT_LE(lo, Chorus::kMinDelayTime * rate + 0.002f * rate);
        EXPECT_LE(hi, Chorus::kMaxDelayTime * rate + 0.01f);
        EXPECT_GE(hi, Chorus::kMaxDelayTime * rate - 0.002f * rate);
    }
}

TEST(Chorus, PhaseWrapsOnlyWhenItExceedsFour) {
    // 3 kHz at 48 kHz: exactly a quarter per sample, four samples per block.
    Chorus chorus;
    chorus.rate = 3000.0f;
    BlockPool pool(4);
    std::vector<float> left(4, 0.0f), right(4, 0.0f);
    const float expected[] = {1.0f, 2.0f, 3.0f, 4.0f, 1.0f, 2.0f, 3.0f, 4.0f, 1.0f};
    for (float e : expected) {
        render(chorus, pool, left, right, 0.0f, 0.0f, 48000.0f);
        EXPECT_EQ(chorus.lfoPhase(), e);
    }
}

TEST(Chorus, SweptDelayFollowsTheLawSampleBySample) {
    // The delay time one sample at a time, as the law gives it: the phase in
    // double precision, the triangle, the limits and the 72 Hz smoother with
    // its flush. The chorus must land on the same delay to the bit after
    // every block, with the phase wrapping inside groups of four samples
    // (3 kHz), with times held at 0 (a sweep far wider than the centre delay)
    // where the smoother's state falls to the flush level, with blocks of 4
    // and 256 samples, and on silence (where the wet path is skipped and the
    // sweep runs on its own) as well as on sound.
    struct Case {
        float rate, depthScale, depth, sampleRate;
        int block;
    } cases[] = {{1.9f, 0.3f * Chorus::kMaxDepth / 1.9f, 0.5f, 48000.0f, 256},
                 {3000.0f, 0.3f * Chorus::kMaxDepth / 3.5f, 1.0f, 48000.0f, 4},
                 {2900.0f, 0.01f, 1.0f, 44100.0f, 256},
                 {0.3f, 1.0f, 1.0f, 48000.0f, 256},
                 {0.3f, 1.0f, 1.0f, 48000.0f, 4},
                 {5.0f, 0.02f, 1.0f, 8000.0f, 256}};
    for (const Case& c : cases)
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.block);
        SCOPED_TRACE(sound ? "sound" : "silence");
        Chorus chorus;
        chorus.rate = c.rate;
        chorus.depthScale = c.depthScale;
        BlockPool pool(c.block);
        const int blocks = 48000 / c.block;
        const size_t length = static_cast<size_t>(blocks * c.block);
        std::vector<float> left = sound ? noise(length, 3) : std::vector<float>(length, 0.0f);
        std::vector<float> right(length, 0.0f);

        Lpf1p smoother;
        smoother.setFc(std::min(72.0f / c.sampleRate, 0.49f));
        double step = static_cast<double>(c.rate) * 4.0 / static_cast<double>(c.sampleRate);
        step = std::min(step, 4.0);
        const float longest = std::min(Chorus::kMaxDelayTime * c.sampleRate, static_cast<float>(Chorus::kLineDelay));
        double phase = 0.0;
        int block = 0;
        bool mismatch = false;
        render(chorus, pool, left, right, 0.0f, c.depth, c.sampleRate, [&] {
            float y = 0.0f;
            for (int k = 0; k < c.block; ++k) {
                phase += step;
                if (phase > 4.0) phase -= 4.0;
                const float lfo = (std::fabs(static_cast<float>(phase) - 2.0f) - 1.0f) * c.depthScale;
                float x = (lfo * c.depth + Chorus::kTimeOffset) * c.sampleRate;
                x = x > 0.0f ? x : 0.0f;
                x = x < longest ? x : longest;
                y = Lpf1p::step(x, smoother.smoothingCoef, smoother.state);
            }
            const float got = chorus.delayTime();
            if (!mismatch && std::memcmp(&y, &got, sizeof y) != 0) {
                ADD_FAILURE() << "block " << block << ": " << got << ", law " << y;
                mismatch = true;
            }
            ++block;
        });
        EXPECT_EQ(chorus.lfoPhase(), static_cast<float>(phase));
        EXPECT_EQ(chorus.skippedBlocks(), sound ? 0u : static_cast<uint64_t>(blocks));
    }
}

TEST(Chorus, MixZeroLeavesTheDryLeftInputOnBothChannels) {
    Chorus chorus;
    setRate(chorus, 3.5f);
    BlockPool pool(256);
    const std::vector<float> in = noise(48000 / 256 * 256, 14, 1.0f);
    std::vector<float> left = in, right = noise(in.size(), 15, 1.0f);
    render(chorus, pool, left, right, 0.0f, 1.0f, 48000.0f);
    EXPECT_EQ(0, std::memcmp(left.data(), in.data(), in.size() * sizeof(float)));
    EXPECT_EQ(right, in);
}

TEST(Chorus, FiniteAndBoundedAtEveryRate) {
    // Full-scale noise at the fastest and slowest rates and full depth. Above
    // 384 kHz the top of the sweep is cut off at the end of the line.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f, 768000.0f}) {
        for (float hertz : {0.3f, 3.5f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, LFO " << hertz << " Hz");
            Chorus chorus;
            setRate(chorus, hertz);
            BlockPool pool(256);
            const size_t n = static_cast<size_t>(rate) / 256 * 256;
            std::vector<float> left = noise(n, 16, 1.0f), right(n);
            float longest = 0.0f;
            render(chorus, pool, left, right, 1.0f, 1.0f, rate,
                   [&] { longest = std::max(longest, chorus.delayTime()); });
            EXPECT_TRUE(allFinite(right));
            EXPECT_LT(peak(right), 4.0f);
            EXPECT_LE(longest, static_cast<float>(Chorus::kLineDelay));
            if (rate > Chorus::kHighestFullRate) {
                EXPECT_GE(longest, static_cast<float>(Chorus::kLineDelay) - 1.0f);
            }
        }
    }
}

// The LFO runs at its rate at every sample rate: its phase does not lose the
// small steps of high rates to rounding. Measured from the phase itself over
// a few seconds, unwrapped at every block.
TEST(Chorus, LfoKeepsItsRateAtEverySampleRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        for (float hertz : {0.3f, 3.5f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, LFO " << hertz << " Hz");
            Chorus chorus;
            setRate(chorus, hertz);
            BlockPool pool(256);
            const size_t n = static_cast<size_t>(rate) * 3 / 256 * 256;
            std::vector<float> left(n, 0.0f), right(n, 0.0f);
            double total = 0.0;
            float previous = chorus.lfoPhase();
            render(chorus, pool, left, right, 0.0f, 1.0f, rate, [&] {
                const float p = chorus.lfoPhase();
                total += p >= previous ? double(p - previous) : double(p + 4.0f - previous);
                previous = p;
            });
            const double measured = total / 4.0 / (static_cast<double>(n) / double(rate));
            const double error = (measured - double(hertz)) / double(hertz);
            std::printf("[ measured ] %.0f Hz, LFO %.1f Hz: %.6f Hz (%+.4f %%)\n", double(rate), double(hertz),
                        measured, 100.0 * error);
            EXPECT_LT(std::fabs(error), 5e-4);
        }
    }
}

TEST(Chorus, SilenceSkipsTheWetPathAndEverythingResumesBitForBit) {
    // Bursts of noise with silences long enough for the filters and the line
    // to come to rest at +0: a chorus that skips its wet path there and one
    // that runs it give the same samples on both channels, bit for bit, and
    // the same LFO and delay afterwards. Silence as -0 is not skipped (its
    // products are not all +0), and must not differ either.
    for (float mix : {0.0f, 0.5f}) {
        for (float quiet : {0.0f, -0.0f}) {
            SCOPED_TRACE(testing::Message() << "mix " << mix << " silence " << quiet);
            BlockPool pool(256);
            Chorus skipping, reference;
            reference.skipsSilence = false;
            setRate(skipping, 0.7f);
            setRate(reference, 0.7f);
            std::vector<float> left(256 * 500, quiet);
            const std::vector<float> burst = noise(3000, 11);
            for (size_t start : {size_t{0}, size_t{256 * 250 + 77}})
                std::copy(burst.begin(), burst.end(), left.begin() + static_cast<std::ptrdiff_t>(start));
            std::vector<float> a = left, b(left.size(), 0.0f), c = left, d(left.size(), 0.0f);
            render(skipping, pool, a, b, mix, 0.7f, 48000.0f);
            render(reference, pool, c, d, mix, 0.7f, 48000.0f);
            ASSERT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(float)));
            ASSERT_EQ(0, std::memcmp(b.data(), d.data(), b.size() * sizeof(float)));
            EXPECT_EQ(skipping.lfoPhase(), reference.lfoPhase());
            EXPECT_EQ(skipping.delayTime(), reference.delayTime());
            EXPECT_EQ(reference.skippedBlocks(), 0u);
            if (std::signbit(quiet)) {
                EXPECT_EQ(skipping.skippedBlocks(), 0u);
            } else {
                EXPECT_GT(skipping.skippedBlocks(), 100u);
            }
        }
    }
}

TEST(Chorus, SilenceIsNotSkippedWhileTheLineStillHoldsSound) {
    // At 8 kHz, with depth 0, the line is read 176 samples back and the
    // filters come to rest within a few thousand samples of silence, while the
    // line still holds the burst further back; at 384 kHz the delay glides
    // out to 8448 samples and passes over it. Skipping there would lose what
    // the reference reads.
    BlockPool pool(256);
    Chorus skipping, reference;
    reference.skipsSilence = false;
    setRate(skipping, 0.7f);
    setRate(reference, 0.7f);
    std::vector<float> left(256 * 20, 0.0f);
    const std::vector<float> burst = noise(200, 5);
    std::copy(burst.begin(), burst.end(), left.begin());
    std::vector<float> a = left, b(left.size(), 0.0f), c = left, d(left.size(), 0.0f);
    render(skipping, pool, a, b, 0.5f, 0.0f, 8000.0f);
    render(reference, pool, c, d, 0.5f, 0.0f, 8000.0f);
    ASSERT_EQ(0, std::memcmp(b.data(), d.data(), b.size() * sizeof(float)));
    std::vector<float> silence(256 * 40, 0.0f);
    std::vector<float> e = silence, f(silence.size(), 0.0f), g = silence, h(silence.size(), 0.0f);
    render(skipping, pool, e, f, 0.5f, 0.0f, 384000.0f);
    render(reference, pool, g, h, 0.5f, 0.0f, 384000.0f);
    const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    EXPECT_TRUE(*lo < 0.0f || *hi > 0.0f) << "the reference reads the burst again";
    ASSERT_EQ(0, std::memcmp(f.data(), h.data(), f.size() * sizeof(float)));
}
