#include "voice/Lfo.h"

#include "engine/Buffer.h"
#include "engine/Context.h"
#include "params/ParamLaws.h"
#include "voice/RandomSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
constexpr double kRate = 96000.0;
constexpr int kBlock = 512;

// One synthesis-rate block of memory, wrapped as a buffer.
struct Block {
    alignas(16) float samples[kBlock];
    BufferStack stack{samples, kBlock, 256};
    Buffer buffer{BufferBase::Info{&stack, kBlock, 2}, samples};
};

// The host's timing of a block at the synthesis rate.
Context at(double ppq, double tempo = 120.0, double rate = kRate) {
    Context c;
    c.sampleRate = rate;
    c.tempo = tempo;
    c.ppqPosition = ppq;
    c.ppqPerSample = tempo / (60.0 * rate);
    return c;
}

// Renders `blocks` consecutive blocks with the musical position running on
// from `ppq`.
std::vector<float> run(Lfo& lfo, int blocks, double ppq = 0.0, double tempo = 120.0) {
    Block block;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        const Context c = at(ppq, tempo);
        lfo.process(block.buffer, c);
        out.insert(out.end(), block.samples, block.samples + kBlock);
        ppq += kBlock * c.ppqPerSample;
    }
    return out;
}

// Phase advanced per sample between two consecutive outputs of a rising saw.
double step(float from, float to) {
    const double d = static_cast<double>(to) - static_cast<double>(from);
    return d >= 0.0 ? d : d + 1.0;
}

// Fractional part as a phase: in [0, 1), so a value that rounds up to 1 is 0.
float frac(double x) {
    const float f = static_cast<float>(x - std::floor(x));
    return f < 1.0f ? f : 0.0f;
}
} // namespace

TEST(Lfo, FreeRunningRateLaw) {
    struct Case {
        float rate;
        double hertz;
    };
    for (const Case& c : {Case{0.0f, 0.125}, Case{1.0f, 24.0}, Case{0.5f, 6.09375}}) {
        SCOPED_TRACE(c.rate);
        // The law the value display shows is the rate the LFO runs at.
        EXPECT_DOUBLE_EQ(law::lfoHertz(static_cast<double>(c.rate)), c.hertz);
        Lfo lfo;
        lfo.rate = c.rate;
        lfo.waveform = Lfo::kSawUp;
        const std::vector<float> out = run(lfo, 188);  // just over one second
        double cycles = 0.0;
        for (size_t k = 1; k < out.size(); ++k) cycles += step(out[k - 1], out[k]);
        EXPECT_NEAR(cycles / (static_cast<double>(out.size() - 1) / kRate), c.hertz, c.hertz * 1e-3);
    }
}

TEST(Lfo, SyncedPhaseFollowsTheHostPosition) {
    struct Case {
        float rate;
        double cyclesPerQuarter;
        double tempo;
    };
    // The eleven note lengths, one rate from the middle of each range, each at
    // another tempo.
    const double lengths[11] = {0.125, 0.25, 0.375, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0};
    std::vector<Case> cases;
    for (int i = 0; i < 11; ++i)
        cases.push_back({(static_cast<float>(i) + 0.5f) / 11.0f, lengths[i], 80.0 + 10.0 * i});
    cases.push_back({0.5f, 1.0, 120.0});  // the default: a quarter note, 2 Hz at 120 BPM
    cases.push_back({1.0f, 6.0, 140.0});  // the index is clamped to the last entry
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Lfo lfo;
        lfo.rate = c.rate;
        lfo.waveform = Lfo::kSawUp;
        lfo.tempoSync = true;
        Block block;
        double ppq = 3.3;
        for (int b = 0; b < 40; ++b) {
            if (b == 20) ppq = 17.85;  // the host jumps
            const Context ctx = at(ppq, c.tempo);
            lfo.process(block.buffer, ctx);
            ASSERT_FLOAT_EQ(block.samples[0], frac(ppq * c.cyclesPerQuarter)) << b;
            // Averaged over the block: single steps resolve the phase only to its float spacing.
            double cycles = 0.0;
            for (int k = 1; k < kBlock; ++k) cycles += step(block.samples[k - 1], block.samples[k]);
            const double hertz = cycles / (kBlock - 1) * kRate;
            const double expected = c.tempo / 60.0 * c.cyclesPerQuarter;
            ASSERT_NEAR(hertz, expected, expected * 2e-2) << b;
            ppq += kBlock * ctx.ppqPerSample;
        }
    }
}

TEST(Lfo, NewNoteLengthGlidesOntoTheHostPhaseInOneTenthOfASecond) {
    // Index 5 (a quarter note) to index 7 (an eighth) at 120 BPM and 96 kHz;
    // the second case starts past the target's fraction and must glide forward
    // over a wrap rather than back.
    for (double start : {0.1, 0.55}) {
        SCOPED_TRACE(start);
        Lfo lfo;
        lfo.rate = 0.5f;
        lfo.waveform = Lfo::kSawUp;
        lfo.tempoSync = true;
        const double pps = 120.0 / (60.0 * kRate);
        run(lfo, 1, start - kBlock * pps);
        lfo.rate = 0.7f;
        const std::vector<float> out = run(lfo, 20, start);
        ASSERT_NEAR(out[0], frac(start), 1e-4);  // the glide starts from the running phase

        // One constant step, forwards, from the running phase to the landing point.
        const float landing = frac((start + 9600 * pps) * 2.0);
        const double glide = step(out[0], out[1]);
        EXPECT_NEAR(glide, step(out[0], landing) / 9600.0, 1e-7);
        for (size_t k = 1; k < 9600; ++k) ASSERT_NEAR(step(out[k - 1], out[k]), glide, 1e-6) << k;
        // Lands on the phase the host position gives 9600 samples later...
        EXPECT_NEAR(out[9600], landing, 1e-5);
        // ...and then runs at the eighth note's speed.
        for (size_t k = 9601; k < out.size(); ++k) ASSERT_NEAR(step(out[k - 1], out[k]), 2.0 * pps, 1e-6) << k;
    }
}

TEST(Lfo, RateChangesDuringAGlideWaitForItsEnd) {
    Lfo lfo;
    lfo.rate = 0.5f;
    lfo.waveform = Lfo::kSawUp;
    lfo.tempoSync = true;
    const double pps = 120.0 / (60.0 * kRate);
    run(lfo, 1, 0.0);
    lfo.rate = 0.7f;
    std::vector<float> out = run(lfo, 5, kBlock * pps);
    lfo.rate = 0.9f;  // a sixteenth note, asked for in the middle of the glide
    const std::vector<float> rest = run(lfo, 14, 6 * kBlock * pps);
    out.insert(out.end(), rest.begin(), rest.end());
    const double glide = step(out[0], out[1]);
    for (size_t k = 1; k < 9600; ++k) ASSERT_NEAR(step(out[k - 1], out[k]), glide, 1e-6) << k;
    EXPECT_EQ(lfo.catchUpSamples, 0);
    // The block after the glide's end starts the next one.
    run(lfo, 1, 20 * kBlock * pps);
    EXPECT_EQ(lfo.catchUpSamples, 9600 - kBlock);
}

TEST(Lfo, SwitchingSyncOnJumpsToTheHostPhaseAndOffKeepsThePhase) {
    Lfo lfo;
    lfo.rate = 0.5f;
    lfo.waveform = Lfo::kSawUp;
    run(lfo, 3);
    lfo.tempoSync = true;
    std::vector<float> out = run(lfo, 1, 7.4);
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_EQ(lfo.catchUpSamples, 0);

    const float last = out.back();
    const float syncedStep = lfo.increment;
    lfo.tempoSync = false;
    out = run(lfo, 3, 100.0);
    EXPECT_FLOAT_EQ(out[0], last + syncedStep);  // continues from where it was
    double cycles = 0.0;
    for (size_t k = 1; k < out.size(); ++k) cycles += step(out[k - 1], out[k]);
    EXPECT_NEAR(cycles / static_cast<double>(out.size() - 1) * kRate, 6.09375, 6e-3);

    // On again with another note length: a jump, not a glide, because the
    // free-running blocks forgot the old one.
    lfo.rate = 0.7f;
    lfo.tempoSync = true;
    out = run(lfo, 1, 7.3);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    EXPECT_EQ(lfo.catchUpSamples, 0);
}

TEST(Lfo, ShapesOfThePhase) {
    struct Case {
        int waveform;
        double (*expected)(double p);
        double tolerance;
    };
    const Case cases[] = {
        {Lfo::kTri, [](double p) { return 1.0 - std::fabs(2.0 * p - 1.0); }, 1e-6},
        {Lfo::kSawUp, [](double p) { return p; }, 0.0},
        {Lfo::kSawDown, [](double p) { return 1.0 - p; }, 1e-7},
        {Lfo::kSquare, [](double p) { return p < 0.5 ? 1.0 : 0.0; }, 0.0},
        {Lfo::kSine, [](double p) { return 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * p); }, 4e-7},
        {9, [](double p) { return p; }, 0.0},  // unknown shapes output the phase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveform);
        Lfo phase, shaped;
        phase.rate = shaped.rate = 0.77f;
        phase.waveform = Lfo::kSawUp;
        shaped.waveform = c.waveform;
        const std::vector<float> p = run(phase, 30);
        const std::vector<float> out = run(shaped, 30);
        for (size_t k = 0; k < p.size(); ++k) ASSERT_NEAR(out[k], c.expected(static_cast<double>(p[k])), c.tolerance) << k;
    }

    // Exact points, by setting the phase.
    struct Point {
        int waveform;
        float phase;
        float value;
        float tolerance;
    };
    const Point points[] = {
        {Lfo::kSine, 0.0f, 0.5f, 1e-6f},   {Lfo::kSine, 0.25f, 1.0f, 1e-6f},
        {Lfo::kSine, 0.5f, 0.5f, 1e-6f},   {Lfo::kSine, 0.75f, 0.0f, 1e-6f},
        {Lfo::kSquare, 0.0f, 1.0f, 0.0f},  {Lfo::kSquare, 0.49999997f, 1.0f, 0.0f},
        {Lfo::kSquare, 0.5f, 0.0f, 0.0f},  {Lfo::kTri, 0.0f, 0.0f, 0.0f},
        {Lfo::kTri, 0.5f, 1.0f, 0.0f},
    };
    for (const Point& pt : points) {
        SCOPED_TRACE(testing::Message() << "waveform " << pt.waveform << " phase " << pt.phase);
        Lfo lfo;
        lfo.waveform = pt.waveform;
        lfo.phase = pt.phase;
        const std::vector<float> out = run(lfo, 1);
        EXPECT_NEAR(out[0], pt.value, pt.tolerance);
    }
}

TEST(Lfo, SampleAndHoldDrawsFromItsOwnSourceAtEveryWrap) {
    // Two LFOs on two sources with the same seed, rendered in turn: each sees
    // the whole sequence, so neither draws from a generator the other uses.
    RandomSource sourceA(7), sourceB(7), reference(7);
    Lfo a(sourceA), b, phase;
    b.setRandomSource(sourceB);
    for (Lfo* lfo : {&a, &b, &phase}) {
        lfo->rate = 1.0f;  // 24 Hz: a wrap every 4000 samples
        lfo->waveform = Lfo::kSampleHold;
    }
    phase.waveform = Lfo::kSawUp;
    std::vector<float> outA, outB;
    for (int k = 0; k < 60; ++k) {
        const std::vector<float> blockA = run(a, 1);
        const std::vector<float> blockB = run(b, 1);
        outA.insert(outA.end(), blockA.begin(), blockA.end());
        outB.insert(outB.end(), blockB.begin(), blockB.end());
    }
    const std::vector<float> p = run(phase, 60);
    ASSERT_EQ(outA, outB);

    float held = 0.0f;  // 0 until the first wrap
    int wraps = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        if (k > 0 && p[k] < p[k - 1]) {
            held = static_cast<float>(reference.next()) * 0x1p-31f;
            ++wraps;
            EXPECT_GE(held, 0.0f);
            EXPECT_LT(held, 1.0f);
        }
        ASSERT_EQ(outA[k], held) << k;
    }
    EXPECT_EQ(wraps, 7);

    // Synced, a small step back of the host position is no wrap; a wrap is.
    RandomSource sourceC(7), referenceC(7);
    Lfo synced(sourceC);
    synced.rate = 0.5f;  // a quarter note
    synced.waveform = Lfo::kSampleHold;
    synced.tempoSync = true;
    EXPECT_EQ(run(synced, 1, 4.2).back(), 0.0f);
    EXPECT_EQ(run(synced, 1, 4.1).back(), 0.0f);
    const float drawn = static_cast<float>(referenceC.next()) * 0x1p-31f;
    EXPECT_EQ(run(synced, 1, 4.99).back(), drawn);

    // Without a source it holds its value instead of failing.
    Lfo orphan;
    orphan.rate = 1.0f;
    orphan.waveform = Lfo::kSampleHold;
    for (float v : run(orphan, 20)) ASSERT_EQ(v, 0.0f);
}

TEST(Lfo, OutputStaysWithinZeroAndOne) {
    RandomSource random;
    for (int waveform = 0; waveform < 6; ++waveform) {
        for (bool synced : {false, true}) {
            SCOPED_TRACE(testing::Message() << "waveform " << waveform << " synced " << synced);
            Lfo lfo(random);
            lfo.waveform = waveform;
            lfo.tempoSync = synced;
            Block block;
            double ppq = -2.7;  // also before the song's start
            for (int b = 0; b < 400; ++b) {
                if (b % 23 == 0) lfo.rate = static_cast<float>((b * 37) % 101) / 100.0f;
                const double tempo = 60.0 + (b % 7) * 40.0;
                const Context c = at(ppq, tempo);
                lfo.process(block.buffer, c);
                for (float v : block.samples) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v << " block " << b;
                ASSERT_TRUE(lfo.phase >= 0.0f && lfo.phase < 1.0f);
                ppq += kBlock * c.ppqPerSample;
                if (b % 50 == 49) ppq -= 1.3;  // the host loops back
            }
        }
    }
}
