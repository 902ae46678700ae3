#include "params/ParamSmoother.h"

#include "performance/SharedControlSignals.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
using Pool = BufferPool;
} // namespace

TEST(Smoother, ExponentialApproachAndSnap) {
    Pool pool;
    Buffer out(pool.kind);
    ParamSmoother s(0.0f, 0.002f);
    s.setTarget(1.0f, 0);
    s.process(out, 96000.0f);
    // 0.002 s at 96 kHz is 192 samples, so c is about 0.0052 and two steps reach 2c - c^2, about
    // 0.0104.
    const float c = 1.0f - std::exp(-1.0f / 192.0f);
    EXPECT_FLOAT_EQ(s.coefficient, c);
    EXPECT_FLOAT_EQ(out[0], c);  // already one step toward the target
    EXPECT_NEAR(out[1], c + (1.0f - c) * c, 1e-7f);
    EXPECT_NEAR(out[1], 0.0104, 1e-4);

    ParamSmoother near(0.9999995f);
    near.setTarget(1.0f, 0);
    near.process(out, 96000.0f);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(out[i], 1.0f);
}

TEST(Smoother, LongTimeConstantsStillArrive) {
    // One second at 96 kHz: the per-sample step drops below the resolution of
    // a float near 0.5 while still 3e-3 away; the smoother must not stall there.
    Pool pool;
    Buffer out(pool.kind);
    ParamSmoother s(0.375f, 1.0f);
    s.setTarget(0.5f, 0);
    // 4000 blocks are about 21 time constants, leaving 0.125 * e^-21.3, or 7e-11, in exact
    // arithmetic. That is far below float spacing at 0.5, so exact equality can be demanded.
    for (int block = 0; block < 4000; ++block) s.process(out, 96000.0f);
    EXPECT_EQ(s.current, 0.5f);
    for (int i = 1; i < 512; ++i) EXPECT_LE(out[i - 1], out[i]);
}

TEST(Smoother, LinearRampCoversTheDistanceInRampTime) {
    Pool pool;
    ParamSmootherLinear s(0.0f, 0.01f);
    s.setTarget(1.0f, 0);
    std::vector<float> all;
    for (int block = 0; block < 3; ++block) {
        Buffer out(pool.kind);
        s.process(out, 96000.0f);
        all.insert(all.end(), out.data(), out.data() + 512);
    }
    // Built by the same repeated addition as the ramp, so rounding matches bit for bit. The ramp
    // outputs its start value first, and 960 rounded steps end just short of 1; sample 961 lands
    // on the target exactly.
    float expected = 0.0f;
    for (int i = 0; i <= 960; ++i) {
        ASSERT_EQ(all[static_cast<size_t>(i)], expected) << i;
        expected += 1.0f / 960.0f;
    }
    EXPECT_LT(all[960], 1.0f);
    for (size_t i = 961; i < all.size(); ++i) ASSERT_EQ(all[i], 1.0f) << i;
}

TEST(Smoother, TargetAtAnOffsetWithAJump) {
    Pool pool;
    Buffer out(pool.kind);
    ParamSmoother s(0.2f);
    s.setTarget(0.0f, 0);
    s.process(out, 96000.0f);
    const float before = s.current;
    s.setTarget(0.9f, 50);         // replaced by the next call before processing
    // At sample 100 the value jumps to 0.5 and takes one step toward 1 in that same sample.
    s.setTarget(1.0f, 100, 0.5f);
    s.process(out, 96000.0f);
    EXPECT_LT(out[99], before);   // still heading for the old target
    EXPECT_FLOAT_EQ(out[100], 0.5f + 0.5f * s.coefficient);
    EXPECT_GT(out[511], out[100]);
}

TEST(Smoother, NewSampleRateRecomputesOnlyTheCoefficient) {
    Pool pool;
    Buffer out(pool.kind);
    ParamSmootherLinear s(0.0f);
    s.setTarget(1.0f, 0);
    s.process(out, 96000.0f);
    const float step = s.step;
    // 512 of the ramp's 960 samples are done, so the rate changes mid-ramp.
    s.process(out, 48000.0f);
    EXPECT_EQ(s.step, step);  // a running ramp keeps its step
    EXPECT_FLOAT_EQ(s.rampSamples, 480.0f);
}

TEST(SharedControlSignals, StartValuesAndOneRenderPerBlock) {
    Pool pool;
    const int64_t before = pool.stack.used();
    {
        // This scope destroys the signals before the last check, which expects their 17 buffers
        // back in the pool.
        SharedControlSignals signals(pool.kind);
        EXPECT_EQ(pool.stack.used() - before, 17 * 512);
        signals.cutoff.setTarget(0.625f);
        signals.vco1Gain.setTarget(0.0f);
        signals.render(96000.0f);
        EXPECT_FLOAT_EQ(signals.shapeLowWeight[0], 1.0f);
        EXPECT_FLOAT_EQ(signals.vco2Gain[511], 0.75f);
        EXPECT_GT(signals.cutoff[0], 0.25f);
        EXPECT_LT(signals.vco1Gain[511], 0.75f);
        // The linear ramp arrives after 10 ms; the exponential one is close
        // after ten time constants.
        for (int block = 0; block < 2; ++block) signals.render(96000.0f);
        EXPECT_EQ(signals.vco1Gain[511], 0.0f);
        for (int block = 0; block < 20; ++block) signals.render(96000.0f);
        EXPECT_NEAR(signals.cutoff[511], 0.625f, 1e-4f);
    }
    EXPECT_EQ(pool.stack.used(), before);
}

namespace {
// Every member a block can change, to the bit.
template <typename S>
bool sameState(const S& a, const S& b) {
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    bool same = bits(a.current) == bits(b.current) && bits(a.target) == bits(b.target) &&
                bits(a.nextTarget) == bits(b.nextTarget) && a.pendingOffset == b.pendingOffset && a.jump == b.jump &&
                bits(a.lastSampleRate) == bits(b.lastSampleRate);
    if constexpr (std::is_same_v<S, ParamSmoother>)
        same = same && bits(a.coefficient) == bits(b.coefficient);
    else
        same = same && bits(a.step) == bits(b.step) && bits(a.rampSamples) == bits(b.rampSamples);
    return same;
}

// The same steps for both laws: targets now and at an offset, a jump, a new
// rate, a target equal to the value, a value written by its owner.
template <typename S>
void eachStep(S& s, int block) {
    switch (block) {
    case 2: s.setTarget(0.7f, 0); break;
    case 3: s.setTarget(0.2f, 100, 0.9f); break;
    case 6: s.setTarget(0.2f, 0); break;
    case 7: s.lastSampleRate = 1.0f; break;  // as if another rate had been used
    case 9: s.setTarget(-0.4f, 511); break;
    case 30: s.current = 0.1f; break;
    default: break;
    }
}
} // namespace

TEST(Smoother, SkipMovesOnExactlyAsProcess) {
    Pool pool;
    Buffer out(pool.kind);
    const auto check = [&](auto a, auto b) {
        for (int block = 0; block < 80; ++block) {
            eachStep(a, block);
            eachStep(b, block);
            const float rate = block < 12 ? 96000.0f : 88200.0f;
            a.process(out, rate);
            b.skip(out.frames(), rate);
            ASSERT_TRUE(sameState(a, b)) << "block " << block;
        }
    };
    check(ParamSmoother(0.0f, 0.002f), ParamSmoother(0.0f, 0.002f));
    check(ParamSmoother(0.0f, 0.05f), ParamSmoother(0.0f, 0.05f));
    check(ParamSmootherLinear(0.0f, 0.01f), ParamSmootherLinear(0.0f, 0.01f));
}

TEST(Smoother, HeldSignalsKeepOnlyBlocksTheyWouldWriteAgain) {
    // A signal that keeps its block when it holds still, against one that
    // writes every block: the same block to the bit after every step of the
    // script above, with rate changes while holding.
    Pool pool;
    const auto check = [&](auto& reusing, auto& writing) {
        int kept = 0;
        for (int block = 0; block < 80; ++block) {
            eachStep(reusing.smoother, block);
            eachStep(writing.smoother, block);
            const float rate = block < 12 ? 96000.0f : (block < 50 ? 88200.0f : 96000.0f);
            const bool wasHeld = reusing.holdsConstantBlock() && reusing.smoother.isHolding();
            reusing.render(rate);
            writing.render(rate, false);
            kept += wasHeld ? 1 : 0;
            ASSERT_EQ(0, std::memcmp(reusing.data(), writing.data(), 512 * sizeof(float))) << "block " << block;
            ASSERT_TRUE(sameState(reusing.smoother, writing.smoother)) << "block " << block;
        }
        EXPECT_GT(kept, 40);
    };
    SmoothedSignal<ParamSmoother> e1(pool.kind, 0.5f, 0.002f), e2(pool.kind, 0.5f, 0.002f);
    check(e1, e2);
    SmoothedSignal<ParamSmootherLinear> l1(pool.kind, 0.5f, 0.01f), l2(pool.kind, 0.5f, 0.01f);
    check(l1, l2);
}
