#include "performance/Delay.h"

#include "performance/EffectsRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
using ambrel::effects_test::allFinite;
using ambrel::effects_test::noise;

namespace {

Context at(double sampleRate, double tempo = 120.0) {
    Context c;
    c.sampleRate = sampleRate;
    c.tempo = tempo;
    c.ppqPerSample = tempo / (60.0 * sampleRate);
    return c;
}

// Runs both channels through the delay in place, in blocks, with constant
// feedback and mix.
void render(Delay& delay, std::vector<float>& left, std::vector<float>& right, float feedback, float mix,
            Context context, int block = 256) {
    std::vector<float> f(static_cast<size_t>(block), feedback), m(static_cast<size_t>(block), mix);
    for (size_t i = 0; i < left.size(); i += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min(left.size() - i, static_cast<size_t>(block)));
        float* channels[2] = {left.data() + i, right.data() + i};
        delay.process(channels, f.data(), m.data(), n, context);
    }
}

// Silence through the delay, so that the taps can glide.
void idle(Delay& delay, size_t frames, Context context, int block = 256) {
    std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
    render(delay, l, r, 0.0f, 0.0f, context, block);
}

} // namespace

TEST(Delay, TargetsFromTimeTempoAndRate) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool sync;
        float time;
        double tempo, rate;
        int length;
        int expected;
    } cases[] = {
        {"free 0.1 s", false, 0.1f, 120, 48000, 192000, 4800},
        {"free 1 s", false, 1.0f, 120, 48000, 192000, 48000},
        {"free 0.5 s at 44.1 kHz", false, 0.5f, 120, 44100, 192000, 22050},
        {"free, rounded to the nearer sample", false, 0.00001f, 120, 48000, 192000, 0},
        {"synced sixteenth", true, 0.0f, 120, 48000, 192000, 6000},
        {"synced eighth (index 2)", true, 0.25f, 120, 48000, 192000, 12000},
        {"synced dotted half (index 7)", true, 0.888f, 120, 48000, 192000, 72000},
        {"synced time 1 is index 8, four beats", true, 1.0f, 120, 48000, 192000, 96000},
        {"free, longer than the line", false, 1.0f, 120, 48000, 1000, 999},
        {"free at 192 kHz, longer than the line", false, 1.0f, 120, 192000, 192000, 191999},
        {"synced whole at 60 BPM", true, 1.0f, 60, 48000, 192000, 191999},
        {"synced at a tiny tempo", true, 0.5f, 1e-6, 48000, 192000, 191999},
        {"synced at tempo 0", true, 0.5f, 0.0, 48000, 192000, 191999},
        {"synced at a negative tempo", true, 0.5f, -120.0, 48000, 192000, 0},
        {"synced at an absurd rate", true, 0.0f, 120, 1e30, 192000, 191999},
        {"synced at a rate beyond single precision", true, 0.0f, 120, 1e300, 192000, 191999},
        {"synced at a tempo beyond single precision", true, 0.0f, 1e300, 48000, 192000, 0},
        {"free at an absurd rate", false, 0.5f, 120, 1e30, 192000, 191999},
        {"free at a negative rate", false, 0.5f, 120, -48000, 192000, 0},
        {"free at a rate that is not a number", false, 0.5f, 120, kNaN, 192000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Delay delay(c.length);
        delay.tempoSync = c.sync;
        delay.timeL = c.time;
        delay.timeR = c.time;
        idle(delay, 4, at(c.rate, c.tempo));
        EXPECT_EQ(delay.target(0), c.expected);
        EXPECT_EQ(delay.target(1), c.expected);
    }
}

TEST(Delay, SyncedTargetsCarryTheFractionSoThatTheyAverageToTheNoteLength) {
    // A quarter at 130 BPM is 22153.85 samples at 48 kHz.
    Delay delay(192000);
    delay.tempoSync = true;
    delay.timeL = 0.5f;  // index 4
    delay.timeR = 0.0f;  // a sixteenth: 5538.46
    const int blocks = 1000;
    double sumL = 0.0, sumR = 0.0;
    for (int b = 0; b < blocks; ++b) {
        idle(delay, 4, at(48000.0, 130.0));
        ASSERT_TRUE(delay.target(0) == 22153 || delay.target(0) == 22154) << delay.target(0);
        ASSERT_TRUE(delay.target(1) == 5538 || delay.target(1) == 5539) << delay.target(1);
        sumL += delay.target(0);
        sumR += delay.target(1);
    }
    EXPECT_NEAR(sumL / blocks, 60.0 / 130.0 * 48000.0, 3e-3);
    EXPECT_NEAR(sumR / blocks, 15.0 / 130.0 * 48000.0, 3e-3);
}

TEST(Delay, NewTimeIsReachedInStepsCrossfadedAcrossEachSegment) {
    // 48 kHz: segments of 9600 samples, steps of at most 4800 samples. The
    // input is a ramp (its value is its sample index times 2^-17, which keeps
    // it below full scale and is exact), so the wet signal tells the delay it
    // was read at. One sample per call, and blocks that
    // put the segment starts inside them.
    const auto expectedTap = [](size_t i) {
        if (i < 9600) return 0;  // the taps start at 0
        if (i < 19200) return 4800;
        return std::min(24000, 9600 + 4800 * static_cast<int>((i - 19200) / 9600));
    };
    for (size_t block : {1u, 250u}) {
        SCOPED_TRACE(block);
        Delay delay(192000);
        delay.timeL = delay.timeR = 0.1f;
        const Context ctx = at(48000.0);
        const size_t total = 70000;
        std::vector<float> l(total), r(total);
        constexpr float kStep = 1.0f / 131072.0f;
        for (size_t i = 0; i < total; ++i) l[i] = r[i] = static_cast<float>(i) * kStep;
        const std::vector<float> fb(block, 0.0f), mix(block, 1.0f);
        for (size_t start = 0; start < total; start += block) {
            const size_t n = std::min(block, total - start);
            if (start <= 19200 && 19200 < start + n) delay.timeL = delay.timeR = 0.5f;
            float* ch[2] = {l.data() + start, r.data() + start};
            delay.process(ch, fb.data(), mix.data(), static_cast<int>(n), ctx);
            const size_t last = start + n - 1;
            ASSERT_EQ(delay.tap(0), expectedTap(last)) << last;
            ASSERT_EQ(delay.tap(1), expectedTap(last)) << last;
        }
        const auto effective = [&](size_t i) {
            return static_cast<float>(i) - (l[i] - static_cast<float>(i) * kStep) / kStep;
        };
        // Inside the segment after the change the read glides from 4800 to
        // 9600 samples back (plus the damping's lag of a few samples).
        for (size_t i : {19300u, 21600u, 24000u, 26400u, 28799u}) {
            const float glide = 4800.0f + 4800.0f * static_cast<float>(i - 19200) / 9600.0f;
            EXPECT_NEAR(effective(i), glide, 4.0f) << i;
            EXPECT_EQ(r[i], l[i]);
        }
        EXPECT_NEAR(effective(60000), 24000.0f, 4.0f);
    }
}

TEST(Delay, TimeZeroIsSilentOnceTheTapsHaveReachedZero) {
    // A line shorter than the last run, so that the slot a tap of 0 reads
    // held a sample from one line length earlier.
    Delay delay(20000);
    const Context ctx = at(48000.0);
    delay.timeL = 0.3f;
    delay.timeR = 0.2f;
    std::vector<float> l = noise(48000, 1), r = noise(48000, 2);
    render(delay, l, r, 0.9f, 1.0f, ctx);  // lines full of echoes

    delay.timeL = delay.timeR = 0.0f;
    idle(delay, 9600 * 5, ctx);  // four steps down to 0, one segment to fade
    ASSERT_EQ(delay.tap(0), 0);
    ASSERT_EQ(delay.tap(1), 0);
    const std::vector<float> inL = noise(24000, 3), inR = noise(24000, 4);
    l = inL;
    r = inR;
    render(delay, l, r, 0.9f, 1.0f, ctx);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
}

TEST(Delay, MixZeroPassesBothChannelsBitExactWhateverTheFeedback) {
    // Noise with negative zeros and tiny values mixed in: not one bit may change.
    std::vector<float> inL = noise(96000, 5, 1.0f), inR = noise(96000, 6, 1.0f);
    for (size_t i = 0; i < inL.size(); i += 7) inL[i] = -0.0f;
    for (size_t i = 3; i < inR.size(); i += 11) inR[i] = -1e-30f;
    for (int mode : {Delay::kNormal, Delay::kCross, Delay::kPingPong}) {
        for (bool sync : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " sync " << sync);
            Delay delay(192000);
            delay.mode = mode;
            delay.tempoSync = sync;
            delay.timeL = 0.05f;
            delay.timeR = 0.13f;
            std::vector<float> l = inL, r = inR;
            render(delay, l, r, 1.0f, 0.0f, at(48000.0), 100);
            EXPECT_EQ(0, std::memcmp(l.data(), inL.data(), l.size() * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(r.data(), inR.data(), r.size() * sizeof(float)));
        }
    }
}

TEST(Delay, EchoesFollowTheRouting) {
    // Both taps at 0.1 s (4800 samples at 48 kHz), feedback 0.5: the level of
    // each echo is the sum of its samples (the damping passes DC at unity).
    constexpr size_t T = 4800;
    constexpr float kF = 0.5f;
    struct Echo {
        int side;  // 0 left, 1 right
        float level;
    };
    struct Case {
        const char* what;
        int mode;
        int source;      // the channel of the impulse
        Echo echoes[3];  // at T, 2T, 3T
    } cases[] = {
        {"Normal, left", Delay::kNormal, 0, {{0, 1.0f}, {0, kF}, {0, kF * kF}}},
        {"Normal, right", Delay::kNormal, 1, {{1, 1.0f}, {1, kF}, {1, kF * kF}}},
        {"Cross, left", Delay::kCross, 0, {{0, 1.0f}, {1, kF}, {0, kF * kF}}},
        {"Cross, right", Delay::kCross, 1, {{1, 1.0f}, {0, kF}, {1, kF * kF}}},
        // The input reaches the lines at half level through the left line,
        // from either channel, and the echoes alternate.
        {"Ping-Pong, right", Delay::kPingPong, 1, {{0, 0.5f}, {1, 0.5f * kF}, {0, 0.5f * kF * kF}}},
        {"Ping-Pong, left", Delay::kPingPong, 0, {{0, 0.5f}, {1, 0.5f * kF}, {0, 0.5f * kF * kF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Delay delay(192000);
        delay.mode = c.mode;
        delay.timeL = delay.timeR = 0.1f;
        const Context ctx = at(48000.0);
        idle(delay, 19200, ctx);  // taps at 4800, crossfade over
        const size_t n = 4 * T + 400;
        std::vector<float> in[2] = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
        in[c.source][0] = 1.0f;
        std::vector<float> out[2] = {in[0], in[1]};
        render(delay, out[0], out[1], kF, 1.0f, ctx);
        std::vector<float> wet[2];
        for (int s = 0; s < 2; ++s) {
            wet[s].resize(n);
            for (size_t i = 0; i < n; ++i) wet[s][i] = out[s][i] - in[s][i];
        }
        const auto level = [&](int side, size_t from, size_t to) {
            double sum = 0.0;
            for (size_t i = from; i < to; ++i) sum += static_cast<double>(wet[side][i]);
            return sum;
        };
        for (int s = 0; s < 2; ++s) EXPECT_EQ(level(s, 0, T), 0.0) << "nothing before the first echo";
        for (int e = 0; e < 3; ++e) {
            const size_t from = T * static_cast<size_t>(e + 1);
            const Echo& echo = c.echoes[e];
            EXPECT_NEAR(level(echo.side, from, from + T), static_cast<double>(echo.level), 1e-4) << "echo " << e + 1;
            EXPECT_EQ(level(1 - echo.side, from, from + T), 0.0) << "echo " << e + 1 << " on the other side";
        }
        // The first echo starts exactly one delay after its source.
        EXPECT_EQ(wet[c.echoes[0].side][T - 1], 0.0f);
        EXPECT_GT(wet[c.echoes[0].side][T], 0.0f);
    }
}

TEST(Delay, SyncedSixteenthEchoesSixThousandSamplesAfterItsSource) {
    Delay delay(192000);
    delay.tempoSync = true;
    delay.timeL = delay.timeR = 0.0f;
    const Context ctx = at(48000.0, 120.0);
    // Segment starts at 9600 (tap 4800) and 19200 (6000); from 28800 on the
    // crossfade is over.
    idle(delay, 28800 + 100, ctx);
    ASSERT_EQ(delay.tap(0), 6000);
    std::vector<float> l(13000, 0.0f), r(13000, 0.0f);
    l[0] = 1.0f;
    r[0] = -1.0f;
    render(delay, l, r, 0.0f, 1.0f, ctx);
    const auto first = [](const std::vector<float>& x) {
        return std::find_if(x.begin() + 1, x.end(), [](float v) { return v != 0.0f; }) - x.begin();
    };
    EXPECT_EQ(first(l), 6000);
    EXPECT_EQ(first(r), 6000);
    EXPECT_GT(l[6000], 0.0f);
    EXPECT_LT(r[6000], 0.0f);
}

TEST(Delay, SettledTapIsAWholeSampleDelayThroughTheDampingAcrossWrapsAndSegmentStarts) {
    // Short lines and low rates put line wraps, read wraps and segment
    // starts in every block; odd block lengths put them anywhere in it; the
    // two sides wrap at different places.
    struct Case {
        int length;
        double rate;
        float timeL, timeR;
        int block;
        int delayL, delayR;
    } cases[] = {
        {37, 100.0, 0.25f, 0.13f, 7, 25, 13},  // segments of 20, steps of 10
        {37, 100.0, 0.36f, 0.01f, 13, 36, 1},  // the longest delay of the line, the shortest but 0
        {5, 1000.0, 0.001f, 0.003f, 3, 1, 3},
        {1000, 48000.0, 0.0104f, 0.0052f, 97, 499, 250},
        {192000, 48000.0, 0.3f, 0.7f, 256, 14400, 33600},
        {192000, 44100.0, 0.75f, 0.2f, 256, 33075, 8820},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " rate " << c.rate << " delays " << c.delayL
                                        << ", " << c.delayR);
        Delay delay(c.length);
        delay.timeL = c.timeL;
        delay.timeR = c.timeR;
        const Context ctx = at(c.rate);
        idle(delay, static_cast<size_t>(c.rate) * 2, ctx, c.block);
        ASSERT_EQ(delay.tap(0), c.delayL);
        ASSERT_EQ(delay.tap(1), c.delayR);

        const size_t dL = static_cast<size_t>(c.delayL), dR = static_cast<size_t>(c.delayR);
        const size_t n = std::max(dL, dR) * 3 + static_cast<size_t>(c.rate);
        const std::vector<float> inL = noise(n, 7), inR = noise(n, 8);
        std::vector<float> l = inL, r = inR;
        render(delay, l, r, 0.0f, 1.0f, ctx, c.block);

        Lpf1p dampL, dampR;
        const float cutoff = c.rate > 5000.0 ? static_cast<float>(2500.0 / c.rate) : 0.5f;
        dampL.setFc(cutoff);
        dampR.setFc(cutoff);
        for (size_t i = 0; i < n; ++i) {
            float xl = i >= dL ? inL[i - dL] : 0.0f, xr = i >= dR ? inR[i - dR] : 0.0f;
            dampL.process(&xl, &xl, 1);
            dampR.process(&xr, &xr, 1);
            ASSERT_EQ(l[i], inL[i] + xl) << i;
            ASSERT_EQ(r[i], inR[i] + xr) << i;
        }
    }
}

TEST(Delay, TinyAndAbsurdRatesKeepEveryReadInsideTheLines) {
    // At a few hertz a segment and a step are each at least one sample, so
    // the taps still arrive; nothing reads outside the lines and nothing
    // becomes infinite, whatever the rate.
    struct Case {
        double rate;
        int target;
    } cases[] = {{3.0, 3}, {0.5, 1}, {9.0, 9}, {0.0, 0}, {1e12, 63}, {-1.0, 0}};
    for (const Case& c : cases) {
        for (int mode : {Delay::kNormal, Delay::kCross, Delay::kPingPong}) {
            SCOPED_TRACE(testing::Message() << "rate " << c.rate << " mode " << mode);
            Delay delay(64);
            delay.mode = mode;
            delay.timeL = delay.timeR = 1.0f;
            std::vector<float> l = noise(3000, 9), r = noise(3000, 10);
            render(delay, l, r, 1.0f, 1.0f, at(c.rate), 5);
            EXPECT_EQ(delay.target(0), c.target);
            if (c.rate < 1e6) {
                EXPECT_EQ(delay.tap(0), c.target);  // at 1e12 the first segment is years away
            }
            EXPECT_TRUE(allFinite(l));
            EXPECT_TRUE(allFinite(r));
        }
    }
}

// What goes back into a line: bit for bit itself up to full scale, then a
// soft knee (continuous, slope 1 at full scale, rising) that stays at or
// below the ceiling for any input, infinities included.
TEST(Delay, FeedbackLimitIsTheIdentityUpToFullScaleAndStaysBelowTheCeiling) {
    // Every float from 0 to full scale in steps of a few ulps, both signs,
    // plus the boundary itself and the smallest values.
    for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 97u) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        for (const float v : {x, -x}) {
            const float y = Delay::limitFeedback(v);
            ASSERT_EQ(std::memcmp(&y, &v, sizeof y), 0) << v;
        }
    }
    for (const float v : {1.0f, -1.0f, 0.0f, -0.0f, 1e-45f}) {
        const float y = Delay::limitFeedback(v);
        EXPECT_EQ(std::memcmp(&y, &v, sizeof y), 0) << v;
    }
    // Above full scale.
    const float above = std::nextafter(1.0f, 2.0f);
    EXPECT_NEAR(Delay::limitFeedback(above), above, 1e-6f);
    EXPECT_NEAR(Delay::limitFeedback(1.01f), 1.01f - 0.0001f, 2e-6f);  // 2 - 1 / 1.01
    EXPECT_FLOAT_EQ(Delay::limitFeedback(2.0f), 1.5f);
    EXPECT_FLOAT_EQ(Delay::limitFeedback(-3.0f), -2.0f + 1.0f / 3.0f);
    float previous = 1.0f;
    for (float x = 1.0f; x < 1e6f; x *= 1.01f) {
        const float y = Delay::limitFeedback(x);
        EXPECT_GE(y, previous) << x;
        EXPECT_LT(y, Delay::kLineCeiling) << x;
        EXPECT_EQ(Delay::limitFeedback(-x), -y) << x;
        previous = y;
    }
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Delay::limitFeedback(inf), Delay::kLineCeiling);
    EXPECT_EQ(Delay::limitFeedback(-inf), -Delay::kLineCeiling);
    EXPECT_TRUE(std::isnan(Delay::limitFeedback(std::numeric_limits<float>::quiet_NaN())));
}

// At feedback 1 a DC input (what the damping passes at unity) no longer
// piles up in the lines: in every mode the echoes level off below the
// ceiling, even for an input far above full scale, and a signal already in
// the lines keeps repeating once the input stops.
TEST(Delay, FullFeedbackHoldsTheLinesBelowTheCeilingAndRepeatsWhatTheyHold) {
    const double rate = 1000.0;  // short lines, long time
    for (int mode : {Delay::kNormal, Delay::kCross, Delay::kPingPong}) {
        for (float level : {0.3f, 5.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", input " << level);
            Delay delay(1000);
            delay.mode = mode;
            delay.timeL = 0.05f;
            delay.timeR = 0.08f;
            idle(delay, 2000, at(rate));
            // 200 passes of the shorter line with the input held.
            std::vector<float> l(10000, level), r(10000, level);
            render(delay, l, r, 1.0f, 1.0f, at(rate), 7);
            float echo = 0.0f;
            for (size_t i = 0; i < l.size(); ++i)
                echo = std::max({echo, std::fabs(l[i] - level), std::fabs(r[i] - level)});
            EXPECT_LE(echo, Delay::kLineCeiling);
            EXPECT_GT(echo, 1.0f) << "the lines never grew past full scale";
            // Then silence in: what the lines hold goes round and round.
            std::vector<float> ql(4000, 0.0f), qr(4000, 0.0f);
            render(delay, ql, qr, 1.0f, 1.0f, at(rate), 7);
            EXPECT_GT(ambrel::effects_test::peak(ql, 3000), 0.5f);
            EXPECT_LE(ambrel::effects_test::peak(ql), Delay::kLineCeiling);
            EXPECT_LE(ambrel::effects_test::peak(qr), Delay::kLineCeiling);
        }
    }
}

TEST(Delay, SilenceIsSkippedAndEverythingResumesBitForBit) {
    // Bursts of noise with silence between them, long enough for the lines to
    // empty, the time changed during a silence so that the taps glide while
    // blocks are skipped: a delay that skips silence and one that renders it
    // in full give the same samples, bit for bit, and end with the same taps.
    // Feedback -0 in "Ping-Pong" writes -0 into a line: nothing is skipped
    // there, and nothing may differ either.
    const Context context = at(10000.0);
    for (int mode : {Delay::kNormal, Delay::kCross, Delay::kPingPong}) {
        for (float feedback : {0.0f, 0.5f, -0.0f}) {
            for (float mix : {0.0f, 0.4f}) {
                for (int block : {256, 100}) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " feedback " << feedback << " mix " << mix
                                                    << " block " << block);
                    Delay skipping(2000), reference(2000);
                    reference.skipsSilence = false;
                    for (Delay* d : {&skipping, &reference}) {
                        d->mode = mode;
                        d->timeL = 0.05f;
                        d->timeR = 0.08f;
                    }
                    std::vector<float> left(30000, 0.0f), right(30000, 0.0f);
                    const std::vector<float> burst = noise(400, 7);
                    for (size_t start : {size_t{0}, size_t{9000}, size_t{21000}})
                        for (size_t i = 0; i < burst.size(); ++i) {
                            left[start + i] = burst[i];
                            right[start + i] = 0.5f * burst[burst.size() - 1 - i];
                        }
                    std::vector<float> l2 = left, r2 = right;
                    const auto half = [](std::vector<float>& v, size_t from, size_t to) {
                        return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                                  v.begin() + static_cast<std::ptrdiff_t>(to));
                    };
                    for (size_t from : {size_t{0}, size_t{15000}}) {
                        const size_t to = from + 15000;
                        std::vector<float> a = half(left, from, to), b = half(right, from, to);
                        std::vector<float> c = half(l2, from, to), d = half(r2, from, to);
                        render(skipping, a, b, feedback, mix, context, block);
                        render(reference, c, d, feedback, mix, context, block);
                        ASSERT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(float)));
                        ASSERT_EQ(0, std::memcmp(b.data(), d.data(), b.size() * sizeof(float)));
                        ASSERT_EQ(skipping.tap(0), reference.tap(0));
                        ASSERT_EQ(skipping.tap(1), reference.tap(1));
                        // New times for the second half, reached while silence is skipped.
                        skipping.timeL = reference.timeL = 0.12f;
                        skipping.timeR = reference.timeR = 0.02f;
                    }
                    EXPECT_EQ(reference.skippedBlocks(), 0u);
                    if (feedback == 0.0f && !std::signbit(feedback)) {
                        EXPECT_GT(skipping.skippedBlocks(), 0u);
                    } else if (mode == Delay::kPingPong && std::signbit(feedback)) {
                        EXPECT_EQ(skipping.skippedBlocks(), 0u);
                    }
                }
            }
        }
    }
}

TEST(Delay, SilenceWithControlsThatDoNotKeepZeroIsRenderedInFull) {
    // Feedback or mix that is infinite or not a number turns the +0 of a
    // silent line into a NaN; negative feedback writes -0. Such blocks are
    // rendered, and match the delay that renders every block.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float feedback, mix;
    } cases[] = {{inf, 0.3f}, {nan, 0.3f}, {-0.5f, 0.3f}, {0.5f, inf}, {0.5f, nan}, {0.0f, -inf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "feedback " << c.feedback << " mix " << c.mix);
        Delay skipping(500), reference(500);
        reference.skipsSilence = false;
        for (Delay* d : {&skipping, &reference}) {
            d->mode = Delay::kPingPong;
            d->timeL = 0.01f;
            d->timeR = 0.02f;
        }
        std::vector<float> a(2048, 0.0f), b(2048, 0.0f), x(2048, 0.0f), y(2048, 0.0f);
        render(skipping, a, b, c.feedback, c.mix, at(10000.0));
        render(reference, x, y, c.feedback, c.mix, at(10000.0));
        EXPECT_EQ(skipping.skippedBlocks(), 0u);
        ASSERT_EQ(0, std::memcmp(a.data(), x.data(), a.size() * sizeof(float)));
        ASSERT_EQ(0, std::memcmp(b.data(), y.data(), b.size() * sizeof(float)));
    }
}
