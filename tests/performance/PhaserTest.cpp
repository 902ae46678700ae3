#include "performance/Phaser.h"

#include "performance/EffectsRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
using namespace ambrel::effects_test;

namespace {

// Runs `input` (the left channel) through the phaser block by block; left and
// right come out.
void render(Phaser& phaser, BlockPool& pool, const std::vector<float>& input, std::vector<float>& left,
            std::vector<float>& right, float sampleRate) {
    const size_t block = static_cast<size_t>(pool.frames());
    left.assign(input.size(), 0.0f);
    right.assign(input.size(), 0.0f);
    Buffer channels[2] = {Buffer(pool.info()), Buffer(pool.info())};
    const int64_t before = pool.used();
    for (size_t i = 0; i + block <= input.size(); i += block) {
        std::copy_n(input.begin() + static_cast<long>(i), block, channels[0].data());
        channels[1].fill(0.0f);
        phaser.process(channels, sampleRate);
        ASSERT_EQ(pool.used(), before) << "scratch buffers given back";
        std::copy_n(channels[0].data(), block, left.begin() + static_cast<long>(i));
        std::copy_n(channels[1].data(), block, right.begin() + static_cast<long>(i));
    }
}

// Four first-order all-passes (z^-1 - k) / (1 - k z^-1) in direct form, the
// last output fed back to the input through f with one sample of delay, and
// the chain averaged with the dry input; in double precision.
std::vector<double> referencePhaser(const std::vector<float>& x, double k, double f) {
    double u1[4] = {}, y1[4] = {}, last = 0.0;
    std::vector<double> out(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double u = static_cast<double>(x[n]) + f * last;
        for (int s = 0; s < 4; ++s) {
            const double y = -k * u + u1[s] + k * y1[s];
            u1[s] = u;
            y1[s] = y;
            u = y;
        }
        last = u;
        out[n] = 0.5 * (u + static_cast<double>(x[n]));
    }
    return out;
}

} // namespace

TEST(Phaser, ResonanceControlSetsTheFeedbackUpToNineTenths) {
    struct Case {
        float control, feedback;
    } cases[] = {{0.0f, 0.0f}, {0.2f, 0.36f}, {0.5f, 0.75f}, {1.0f, 0.9f}, {1.5f, 0.9f}, {-0.5f, 0.0f}};
    for (const Case& c : cases) {
        Phaser phaser;
        phaser.setFeedback(c.control);
        EXPECT_FLOAT_EQ(phaser.feedbackTarget(), c.feedback) << c.control;
    }
}

TEST(Phaser, AtDepthZeroBothChannelsAreTheDryMixedWithFourAllPassesAtTwentyOneHundredHertz) {
    // Once the smoothers have landed, the coefficient is 1 - 8400 / fs on
    // both sides and the output matches a direct-form reference with the
    // feedback the resonance control asks for (1 gives 0.9, not 1).
    struct Case {
        float control;
        double feedback;
    } controls[] = {{0.0f, 0.0}, {0.5f, 0.75}, {1.0f, 0.9}};
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (const Case& c : controls) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, control " << c.control);
            Phaser phaser;
            phaser.setRate(1.0f);
            phaser.setDepth(0.0f);
            phaser.setFeedback(c.control);
            BlockPool pool(256);
            std::vector<float> left, right;
            render(phaser, pool, std::vector<float>(static_cast<size_t>(rate) / 256 * 256, 0.0f), left, right, rate);

            const std::vector<float> x = noise(8192, 17);
            render(phaser, pool, x, left, right, rate);
            EXPECT_EQ(left, right);
            const std::vector<double> ref = referencePhaser(x, 1.0 - 8400.0 / static_cast<double>(rate), c.feedback);
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(left[i]) - ref[i]));
            EXPECT_LT(worst, 2e-4);
        }
    }
}

TEST(Phaser, LfoIsACosineAndASineAQuarterPeriodBehind) {
    // 4.01 Hz at rate 1; over three periods every fold of the argument is met.
    for (float rate : {44100.0f, 48000.0f}) {
        for (float control : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, rate " << control);
            Phaser phaser;
            phaser.setRate(control);
            const double hertz = 4.0 * std::pow(static_cast<double>(control), 3.0) + 0.01;
            const size_t n = static_cast<size_t>(3.0 * static_cast<double>(rate) / hertz) / 4 * 4;
            std::vector<float> c(n), s(n);
            phaser.lfo(c.data(), s.data(), static_cast<int64_t>(n), rate);
            double worst = 0.0;
            for (size_t k = 0; k < n; ++k) {
                const double angle = 2.0 * std::numbers::pi * hertz * static_cast<double>(k) / static_cast<double>(rate);
                worst = std::max({worst, std::fabs(static_cast<double>(c[k]) - std::cos(angle)),
                                   std::fabs(static_cast<double>(s[k]) - std::sin(angle))});
            }
            EXPECT_LT(worst, 1e-5);
        }
    }
}

TEST(Phaser, RateZeroStillMovesTheLfoAtOneHundredthOfAHertz) {
    // Half a period is 50 s. At high rates the step per sample is smaller
    // than a float phase near 1 can take, so this also shows that the phase
    // does not stall there.
    for (float rate : {48000.0f, 192000.0f, 384000.0f}) {
        SCOPED_TRACE(rate);
        Phaser phaser;
        phaser.setRate(0.0f);
        constexpr size_t kChunk = 4000;
        std::vector<float> c(kChunk), s(kChunk);
        size_t done = 0;
        for (double seconds : {10.0, 25.0, 40.0, 60.0, 75.0}) {
            const size_t until = static_cast<size_t>(seconds * static_cast<double>(rate));
            while (done < until) {
                phaser.lfo(c.data(), s.data(), kChunk, rate);
                done += kChunk;
            }
            const double angle = 2.0 * std::numbers::pi * 0.01 * static_cast<double>(done - 1) / static_cast<double>(rate);
            EXPECT_NEAR(static_cast<double>(c[kChunk - 1]), std::cos(angle), 1e-3) << seconds << " s";
            EXPECT_NEAR(static_cast<double>(s[kChunk - 1]), std::sin(angle), 1e-3) << seconds << " s";
        }
    }
}

TEST(Phaser, FiniteAndBoundedForEverySettingAtEveryRate) {
    // Full-scale noise plus a 50 Hz square. With feedback at most 0.9 around
    // all-passes the loop gain stays below one: the chains are bounded by 10x
    // the input, the outputs by 5.5x. 8 kHz lies below the rates the sweep is
    // made for; there its coefficients are held inside the unit circle.
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        const size_t n = static_cast<size_t>(rate) / 2 / 256 * 256;
        std::vector<float> x = noise(n, 18, 0.5f);
        for (size_t i = 0; i < n; ++i) {
            x[i] += std::fmod(static_cast<float>(i) * 50.0f / rate, 1.0f) < 0.5f ? 0.5f : -0.5f;
        }
        for (float speed : {0.0f, 1.0f}) {
            for (float depth : {0.0f, 0.5f, 1.0f}) {
                for (float resonance : {0.0f, 1.0f}) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, rate " << speed << ", depth " << depth
                                                    << ", resonance " << resonance);
                    Phaser phaser;
                    phaser.setRate(speed);
                    phaser.setDepth(depth);
                    phaser.setFeedback(resonance);
                    BlockPool pool(256);
                    std::vector<float> left, right;
                    render(phaser, pool, x, left, right, rate);
                    EXPECT_TRUE(allFinite(left));
                    EXPECT_TRUE(allFinite(right));
                    EXPECT_LE(peak(left), 5.5f);
                    EXPECT_LE(peak(right), 5.5f);
                }
            }
        }
    }
}

TEST(Phaser, SilenceAfterSoundEndsInExactSilence) {
    Phaser phaser;
    phaser.setDepth(1.0f);
    phaser.setFeedback(1.0f);
    BlockPool pool(256);
    std::vector<float> x = noise(48000 / 256 * 256, 19, 1.0f);
    x.resize(x.size() * 3, 0.0f);
    std::vector<float> left, right;
    render(phaser, pool, x, left, right, 48000.0f);
    const size_t last = x.size() - 256;
    EXPECT_TRUE(std::all_of(left.begin() + static_cast<long>(last), left.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(right.begin() + static_cast<long>(last), right.end(), [](float v) { return v == 0.0f; }));
}
