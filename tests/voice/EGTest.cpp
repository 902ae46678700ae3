#include "voice/EG.h"

#include "engine/Buffer.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
constexpr double kRate = 96000.0;
constexpr int kBlock = 512;

// Renders n samples in blocks of 512 with a constant sustain level in the buffer.
std::vector<float> run(EG& eg, int n, float sustain, double rate = kRate) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n));
    float block[kBlock];
    while (n > 0) {
        const int count = std::min(kBlock, n);
        std::fill(block, block + count, sustain);
        eg.process(block, count, rate);
        out.insert(out.end(), block, block + count);
        n -= count;
    }
    return out;
}

// An envelope with the shortest attack and decay, held at `sustain` after a
// note-on at full velocity.
EG held(float sustain, double timeScale = 1.0) {
    EG eg;
    eg.setAttack(0.0);
    eg.setDecay(0.0);
    eg.triggerAttack(0, timeScale, 1.0);
    run(eg, 8 * kBlock, sustain);
    return eg;
}
} // namespace

TEST(EG, AttackRisesInStepsAndReachesThePeakOnTime) {
    struct Case {
        double warmUpRate;  // rate of one idle block before the note
        double rate;
        double timeScale;
        int peakIndex;      // the attack lasts timeScale x attackSamples samples
    };
    const Case cases[] = {
        {kRate, kRate, 1.0, 9},      // 9.6 samples: 1 on the tenth sample
        {48000.0, 48000.0, 1.0, 4},  // 4.8 samples
        {kRate, kRate, 2.0, 19},     // 19.2 samples
        {48000.0, kRate, 1.0, 9},    // a new rate forces a recomputation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " scale " << c.timeScale);
        EG eg;
        eg.setAttack(0.0);
        run(eg, kBlock, 0.5f, c.warmUpRate);
        eg.triggerAttack(0, c.timeScale, 1.0);
        const std::vector<float> out = run(eg, kBlock, 0.5f, c.rate);
        const double step = 1.0 / (c.timeScale * c.rate * 0.0001);
        for (int k = 0; k < c.peakIndex; ++k) EXPECT_NEAR(out[static_cast<size_t>(k)], (k + 1) * step, 1e-6) << k;
        EXPECT_LT(out[static_cast<size_t>(c.peakIndex - 1)], 1.0f);
        EXPECT_EQ(out[static_cast<size_t>(c.peakIndex)], 1.0f);
        // The decay starts on the next sample.
        EXPECT_LT(out[static_cast<size_t>(c.peakIndex + 1)], 1.0f);
        EXPECT_GT(out[static_cast<size_t>(c.peakIndex + 1)], 0.5f);
    }
}

TEST(EG, DecayAndReleaseHalveTheirDistanceEveryHalfLife) {
    struct Case {
        double time;
        double timeScale;
        int halfLife;  // samples at 96 kHz
    };
    const Case cases[] = {
        {0.5, 1.0, 90048},  // 0.938 s
        {0.5, 0.5, 45024},
        {0.0, 2.0, 96},     // 0.5 ms, doubled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " scale " << c.timeScale);
        EG eg;
        eg.setAttack(0.0);
        eg.setDecay(c.time);
        eg.setRelease(c.time);
        eg.triggerAttack(0, c.timeScale, 1.0);
        const int h = c.halfLife;
        // With sustain 0 the decay falls from the peak towards 0.
        const std::vector<float> decay = run(eg, 2 * h + 100, 0.0f);
        const auto peakAt = static_cast<size_t>(std::find(decay.begin(), decay.end(), 1.0f) - decay.begin());
        ASSERT_LT(peakAt, decay.size());
        EXPECT_NEAR(decay[peakAt + static_cast<size_t>(h)], 0.5, 1e-5);
        EXPECT_NEAR(decay[peakAt + 2 * static_cast<size_t>(h)], 0.25, 1e-5);

        // Release from a held level of 1, with the time scale of the held note.
        EG rel = held(1.0f, c.timeScale);
        rel.setRelease(c.time);
        rel.triggerRelease(0);
        const std::vector<float> release = run(rel, 2 * h, 1.0f);
        EXPECT_NEAR(release[static_cast<size_t>(h - 1)], 0.5, 1e-5);
        EXPECT_NEAR(release[static_cast<size_t>(2 * h - 1)], 0.25, 1e-5);
    }
}

TEST(EG, ReleaseEndsInExactZeroAfterAboutSeventeenHalfLives) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        EG eg = held(1.0f);
        eg.setInvert(inverted);
        eg.setRelease(0.05);  // half-life 0.59375 ms: 57 samples at 96 kHz
        eg.triggerRelease(0);
        std::vector<float> out = run(eg, 4 * kBlock, 1.0f);
        if (inverted)
            for (float& v : out) v = 1.0f - v;
        const auto below = std::find_if(out.begin(), out.end(), [](float v) { return v < 1e-5f; }) - out.begin();
        EXPECT_GT(below, 16 * 57);
        EXPECT_LT(below, 18 * 57);
        EXPECT_GT(out[static_cast<size_t>(below - 1)], 0.0f);
        // The level snaps to 0 at the end of the block that crossed; from then on
        // the output is the exact constant.
        const auto blockEnd = static_cast<size_t>((below / kBlock + 1) * kBlock);
        for (size_t k = blockEnd; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
        const std::vector<float> later = run(eg, kBlock, 1.0f);
        for (float v : later) ASSERT_EQ(v, inverted ? 1.0f : 0.0f);
    }
}

TEST(EG, StateChangesAtTheEventsSample) {
    // Note-off at 100: samples 0..99 still hold, sample 100 is the first release sample.
    EG eg = held(0.5f);
    eg.triggerRelease(100);
    std::vector<float> out = run(eg, kBlock, 0.5f);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], 0.5f) << k;
    EXPECT_EQ(out[100], static_cast<float>(0.5 * eg.releaseCoef));
    EXPECT_EQ(out[101], static_cast<float>(0.5 * eg.releaseCoef * eg.releaseCoef));

    // A note-off before the block is rendered replaces a pending note-on.
    EG idle;
    idle.triggerAttack(50, 1.0, 1.0);
    idle.triggerRelease(100);
    for (float v : run(idle, kBlock, 0.5f)) ASSERT_EQ(v, 0.0f);

    // Note-on at 200: silence before, the first attack step at 200.
    EG on;
    on.setAttack(0.0);
    on.triggerAttack(200, 1.0, 1.0);
    out = run(on, kBlock, 0.5f);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], 0.0f) << k;
    EXPECT_FLOAT_EQ(out[200], static_cast<float>(1.0 / 9.6));
    EXPECT_EQ(on.eventOffset, -1);
}

TEST(EG, HeldLevelFollowsASustainRampSampleBySample) {
    BufferPool pool(kBlock);
    const BufferBase::Info& kind = pool.kind;
    Buffer buffer(kind);

    EG eg;
    eg.setAttack(0.0);
    eg.setDecay(0.0);
    eg.setSustain(1.0f);
    eg.triggerAttack(0, 1.0, 1.0);
    for (int b = 0; b < 8; ++b) eg.render(buffer, kRate);
    ASSERT_EQ(buffer[kBlock - 1], 1.0f);

    // 1 -> 0 while holding: a linear fall over 10 ms (960 samples).
    eg.setSustain(0.0f);
    std::vector<float> out;
    for (int b = 0; b < 3; ++b) {
        eg.render(buffer, kRate);
        out.insert(out.end(), buffer.data(), buffer.data() + kBlock);
    }
    for (size_t k = 0; k < 960; ++k) ASSERT_NEAR(out[k], 1.0 - static_cast<double>(k) / 960.0, 1e-4) << k;
    for (size_t k = 961; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
}

TEST(EG, VelocitySensitivitySetsThePeak) {
    struct Case {
        double velocity;
        double sens;
        float peak;
    };
    const Case cases[] = {{0.5, 1.0, 0.5f}, {0.5, 0.0, 1.0f}, {0.5, 0.5, 0.75f}, {1.0, 1.0, 1.0f}, {0.0, 1.0, 0.0f}};
    for (bool inverted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "velocity " << c.velocity << " sens " << c.sens << " inverted " << inverted);
            EG eg;
            eg.setAttack(0.0);
            eg.setVelocitySens(c.sens);
            eg.setInvert(inverted);
            eg.triggerAttack(0, 1.0, c.velocity);
            const std::vector<float> out = run(eg, 2 * kBlock, 1.0f);
            const float expected = inverted ? 1.0f - c.peak : c.peak;
            // Never past the peak, and holding at sustain 1 x peak.
            for (float v : out) ASSERT_LE(inverted ? 1.0f - v : v, c.peak);
            EXPECT_EQ(out.back(), expected);
            if (c.peak == 0.0f) {
                for (float v : out) ASSERT_EQ(v, expected);  // velocity 0: the attack ends at once
            }
        }
    }
}

TEST(EG, FreshEnvelopeIsSilentOrOneWhenInverted) {
    EG plain;
    for (float v : run(plain, kBlock, 0.5f)) ASSERT_EQ(v, 0.0f);
    EG inverted;
    inverted.setInvert(true);
    for (float v : run(inverted, kBlock, 0.5f)) ASSERT_EQ(v, 1.0f);
}

TEST(EG, RetriggerContinuesFromTheCurrentLevel) {
    // Above the new peak: reached in one sample.
    EG high = held(1.0f);
    high.triggerAttack(10, 1.0, 0.5);
    std::vector<float> out = run(high, kBlock, 1.0f);
    EXPECT_EQ(out[9], 1.0f);
    EXPECT_EQ(out[10], 0.5f);
    EXPECT_EQ(out[11], 0.5f);
    EXPECT_EQ(out.back(), 0.5f);

    // Below it: the attack rises from where the release has got to, not from 0.
    EG low = held(1.0f);
    low.setRelease(0.0);
    low.triggerRelease(0);
    run(low, 48, 1.0f);  // one half-life
    const double from = low.level;
    ASSERT_NEAR(from, 0.5, 1e-3);
    low.triggerAttack(0, 1.0, 1.0);
    out = run(low, kBlock, 1.0f);
    EXPECT_NEAR(out[0], from + 1.0 / 9.6, 1e-6);
    EXPECT_EQ(out[4], 1.0f);  // (1 - 0.5) x 9.6 = 4.8 steps
}

TEST(EG, OnlyAChangedTimeMarksTheEnvelopeDirty) {
    using Setter = void (EG::*)(double);
    const Setter setters[] = {&EG::setAttack, &EG::setDecay, &EG::setRelease};
    const double initial[] = {0.25, 0.5, 0.5};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EG eg;
        run(eg, kBlock, 0.5f);
        ASSERT_FALSE(eg.dirty);
        (eg.*setters[i])(initial[i]);
        EXPECT_FALSE(eg.dirty);
        (eg.*setters[i])(0.1);
        EXPECT_TRUE(eg.dirty);
        run(eg, kBlock, 0.5f);
        EXPECT_FALSE(eg.dirty);
        (eg.*setters[i])(0.1);
        EXPECT_FALSE(eg.dirty);
    }
    // A changed time takes effect at the next block.
    EG eg;
    run(eg, kBlock, 0.5f);
    const double before = eg.releaseCoef;
    eg.setRelease(0.1);
    run(eg, kBlock, 0.5f);
    EXPECT_LT(eg.releaseCoef, before);
}

TEST(EG, ThreeTogetherRenderAsEachAloneWhenSomeOfThemHold) {
    // Held at sustain, decaying, released to silence, released and still
    // falling: every mix of holding and moving envelopes that processThree
    // splits up, one of them inverted, under a sustain that moves per sample.
    const auto make = [](int kind) {
        EG eg;
        eg.setAttack(0.0);
        eg.setDecay(kind == 1 ? 0.6 : 0.0);
        eg.setRelease(kind == 2 ? 0.0 : 0.7);
        eg.setInvert(kind == 3);
        eg.triggerAttack(0, 1.0, 0.9);
        run(eg, 40 * kBlock, 0.5f);
        if (kind >= 2) {
            eg.triggerRelease(0);
            run(eg, 40 * kBlock, 0.5f);
        }
        const bool holds = eg.state == EG::kDecay ? eg.decayHolds() : eg.releaseHolds();
        EXPECT_EQ(holds, kind == 0 || kind == 2) << "kind " << kind;
        return eg;
    };
    const int mixes[][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}, {2, 3, 0}, {3, 2, 2}, {1, 3, 1}};
    for (const auto& mix : mixes) {
        SCOPED_TRACE(testing::Message() << mix[0] << mix[1] << mix[2]);
        EG together[3] = {make(mix[0]), make(mix[1]), make(mix[2])};
        EG alone[3] = {make(mix[0]), make(mix[1]), make(mix[2])};
        for (int b = 0; b < 3; ++b) {
            float a[3][kBlock], s[3][kBlock];
            for (int e = 0; e < 3; ++e)
                for (int i = 0; i < kBlock; ++i) a[e][i] = s[e][i] = 0.3f + 0.0004f * static_cast<float>(i + e);
            EG* const envelopes[3] = {&together[0], &together[1], &together[2]};
            float* const buffers[3] = {a[0], a[1], a[2]};
            EG::processThree(envelopes, buffers, kBlock, kRate);
            for (int e = 0; e < 3; ++e) {
                alone[e].process(s[e], kBlock, kRate);
                for (int i = 0; i < kBlock; ++i) ASSERT_EQ(a[e][i], s[e][i]) << "envelope " << e << " sample " << i;
                ASSERT_EQ(together[e].level, alone[e].level);
                ASSERT_EQ(together[e].decayFactor, alone[e].decayFactor);
            }
        }
    }
}
