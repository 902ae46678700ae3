#include "engine/Buffer.h"
#include "voice/Analysis.h"
#include "voice/BlepTable.h"
#include "voice/BlepVCO.h"
#include "voice/VCO.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

constexpr double kRate = 96000.0;  // the synthesis rate at a host rate of 48 kHz

// ---------------------------------------------------------------------------
// Driving the oscillator

struct Settings {
    float masterIncrement = 0.01f;
    float audibleIncrement = 0.01f;
    float pulseWidth = 0.5f;
    float saw = 0.0f;
    float square = 0.0f;
    float sub = 0.0f;
};

// Renders n samples with constant settings, in blocks of up to 512.
std::vector<float> render(BlepVCO& osc, int n, const Settings& s) {
    std::vector<float> out(static_cast<std::size_t>(n));
    const std::vector<float> master(512, s.masterIncrement), audible(512, s.audibleIncrement), width(512, s.pulseWidth);
    for (int done = 0; done < n;) {
        const int count = std::min(512, n - done);
        osc.processPWMSyncTesting(out.data() + done, master.data(), audible.data(), width.data(), s.saw, s.square,
                                  s.sub, count);
        done += count;
    }
    return out;
}

std::vector<float> render(int n, const Settings& s) {
    BlepVCO osc;
    return render(osc, n, s);
}

// A pool like the engine's, with twice-the-host-rate blocks of 512 samples.
using Pool = BufferPool;

// Renders n samples (a multiple of 512) through VCO::process with signals
// given per sample index.
std::vector<float> renderVco(VCO& vco, Pool& pool, int n, const std::function<float(int)>& pitch,
                             const std::function<float(int)>& syncPitch, const std::function<float(int)>& width,
                             float saw, float square, float sub) {
    std::vector<float> result;
    Buffer out(pool.kind), p(pool.kind), sp(pool.kind), pw(pool.kind);
    for (int start = 0; start < n; start += 512) {
        for (int i = 0; i < 512; ++i) {
            p[i] = pitch(start + i);
            sp[i] = syncPitch(start + i);
            pw[i] = width(start + i);
        }
        const int64_t before = pool.stack.used();
        vco.process(out, p, sp, pw, saw, square, sub, static_cast<float>(kRate));
        EXPECT_EQ(pool.stack.used(), before) << "the temporary goes back to the pool";
        result.insert(result.end(), out.data(), out.data() + 512);
    }
    return result;
}

std::function<float(int)> constant(float v) {
    return [v](int) { return v; };
}

// ---------------------------------------------------------------------------
// Reading the output

// Sub-sample times at which x crosses zero going down (or up).
std::vector<double> zeroCrossings(const std::vector<float>& x, bool rising, std::size_t from = 0) {
    std::vector<double> times;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i) {
        const double a = static_cast<double>(x[i - 1]), b = static_cast<double>(x[i]);
        const bool crosses = rising ? (a < 0.0 && b >= 0.0) : (a > 0.0 && b <= 0.0);
        if (crosses) times.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    return times;
}

double maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from) {
    double worst = 0.0;
    for (std::size_t i = from; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return worst;
}

// ---------------------------------------------------------------------------
// The step table

// B, the band-limited step, from the table at tau = k - 14 + r / 128.
double stepAt(int row, int tap) {
    return static_cast<double>(blepDiffTable[row][tap]) + (tap >= 14 ? 1.0 : 0.0);
}

// How closely the table reproduces the reference step; the generator reaches
// about 1.4e-5.
constexpr double kStepTolerance = 5e-5;

TEST(OscillatorStepTable, ReproducesTheReferenceStep) {
    struct Point {
        double tau, value;
    };
    // tau = -2, -1, -0.5, 0, 0.5, 1, 2 are row 0 or row 64 at taps 12 to 16.
    const Point points[] = {{-2.0, -0.06154}, {-1.0, 0.00706}, {-0.5, 0.21257}, {0.0, 0.50239},
                            {0.5, 0.79147},   {1.0, 0.99519},  {2.0, 1.06083}};
    for (const Point& p : points) {
        const double shifted = p.tau + 14.0;
        const int tap = static_cast<int>(std::floor(shifted));
        const int row = static_cast<int>(std::lround((shifted - tap) * kBlepPhases));
        EXPECT_NEAR(stepAt(row, tap), p.value, kStepTolerance) << "B(" << p.tau << ")";
    }
    EXPECT_NEAR(stepAt(0, 0), 0.0, 1e-6) << "B(-14)";
    EXPECT_EQ(stepAt(128, 27), 1.0) << "B(14)";

    const double row0[kBlepTaps] = {
        5.3e-10,    5.7682e-06, -1.026e-05, -4.3862e-05, 0.00021265,  -0.00019572, -0.0008574,
        0.0037336,  0.0018219,  -0.012125,  0.012079,    0.028952,    -0.061535,   0.0070644,
        -0.49761,   -0.004809,  0.060832,   -0.029262,   -0.011725,   0.012097,    -0.0019184,
        -0.0036895, 0.00086848, 0.00018598, -0.00021052, 4.4449e-05,  9.8338e-06,  -5.7013e-06};
    double worst = 0.0;
    for (int k = 0; k < kBlepTaps; ++k) {
        EXPECT_NEAR(blepDiffTable[0][k], row0[k], kStepTolerance) << "row 0 tap " << k;
        worst = std::max(worst, std::fabs(static_cast<double>(blepDiffTable[0][k]) - row0[k]));
    }
    RecordProperty("row0_max_deviation", std::to_string(worst));
}

TEST(OscillatorStepTable, SymmetryAndShiftedRowsAreExact) {
    for (int k = 0; k < kBlepTaps; ++k) EXPECT_EQ(blepDiffTable[127][k], -blepDiffTable[0][kBlepTaps - 1 - k]) << k;
    for (int extra = 0; extra < 2; ++extra) {
        const float* shifted = blepDiffTable[128 + extra];
        const float* source = blepDiffTable[extra];
        for (int k = 0; k + 1 < kBlepTaps; ++k) {
            const float expected = k == 13 ? source[k + 1] + 1.0f : source[k + 1];
            EXPECT_EQ(shifted[k], expected) << "row " << 128 + extra << " tap " << k;
        }
        EXPECT_EQ(shifted[kBlepTaps - 1], 0.0f) << "row " << 128 + extra;
    }
}

// Adjacent rows are 1/128 sample apart, so B may change between them by no more
// than the impulse's peak over 1/128 sample (0.611 / 128). A row out of place,
// or one with the naive step at the wrong tap, breaks this.
TEST(OscillatorStepTable, AdjacentRowsDifferByLessThanTheImpulsePeak) {
    double worst = 0.0;
    for (int r = 0; r + 1 < kBlepRows; ++r)
        for (int k = 0; k < kBlepTaps; ++k)
            worst = std::max(worst, std::fabs(stepAt(r + 1, k) - stepAt(r, k)));
    EXPECT_LE(worst, 0.62 / kBlepPhases);
    EXPECT_GE(worst, 0.60 / kBlepPhases);
}

// ---------------------------------------------------------------------------
// Waveforms

// The naive sawtooth at the phase n * inc, falling from +1 to -1 each cycle.
double naiveSaw(double n, double inc) {
    const double phase = n * inc - std::floor(n * inc);
    return 1.0 - 2.0 * phase;
}

// Distance in samples from time n to the nearest multiple of period, shifted by delay.
double distanceToStep(double n, double period, double delay) {
    const double t = std::fmod(n - delay, period);
    return std::min(t, period - t);
}

TEST(OscillatorSaw, IsTheNaiveSawDelayedFourteenSamplesAwayFromItsSteps) {
    const Settings saw{.masterIncrement = 0.01f, .audibleIncrement = 0.01f, .saw = 1.0f};
    const std::vector<float> out = render(1000, saw);

    // Silent before the first wrap (at sample 100, heard at 114), apart from the
    // start of its correction.
    for (int n = 0; n < 104; ++n) ASSERT_NEAR(out[static_cast<std::size_t>(n)], 0.0f, 1e-3f) << n;

    double lowest = 0.0, highest = 0.0;
    for (int n = 120; n < 1000; ++n) {
        const float y = out[static_cast<std::size_t>(n)];
        lowest = std::min(lowest, static_cast<double>(y));
        highest = std::max(highest, static_cast<double>(y));
        if (distanceToStep(n, 100.0, 14.0) >= 10.0) {
            ASSERT_NEAR(y, naiveSaw(n - 14, 0.01), 1e-3) << n;
        }
        if (n >= 220) {
            ASSERT_NEAR(y, out[static_cast<std::size_t>(n - 100)], 1e-4f) << "period 100 at " << n;
        }
    }
    // Between -1 and +1 apart from the band-limited steps' ripple.
    EXPECT_GT(lowest, -1.1);
    EXPECT_LT(highest, 1.1);
    EXPECT_LT(lowest, -1.0);
    EXPECT_GT(highest, 1.0);
}

// Each band-limited step of +2 is centred on the naive saw's wrap, 14 samples
// later, wherever the wrap falls between two samples. The wrap times come from
// the oscillator's own phase; the centre of a step is the centroid of the
// sample-to-sample rise (exact for a band-limited step). The running sum behind
// the table includes its centre point, which puts the centre half a grid step,
// 1/256 sample, early.
TEST(OscillatorSaw, StepsAreCentredOnTheDelayedWraps) {
    for (float inc : {0.01f, 0.0123f, 0.0371f}) {
        const Settings saw{.masterIncrement = inc, .audibleIncrement = inc, .saw = 1.0f};
        BlepVCO osc;
        std::vector<float> out;
        std::vector<double> wraps;
        for (int n = 0; n < 4000; ++n) {
            const float before = osc.phase;
            out.push_back(render(osc, 1, saw)[0]);
            if (osc.phase < before) wraps.push_back(n + static_cast<double>((1.0f - before) / inc));
        }
        int checked = 0;
        for (std::size_t k = 1; k < wraps.size(); ++k) {
            const double expected = wraps[k] + 14.0 - 1.0 / 256.0;
            const int centre = static_cast<int>(expected);
            if (centre + 13 >= static_cast<int>(out.size())) break;
            double moment = 0.0, rise = 0.0;
            for (int n = centre - 12; n <= centre + 12; ++n) {
                const double d = static_cast<double>(out[static_cast<std::size_t>(n + 1)]) -
                                 static_cast<double>(out[static_cast<std::size_t>(n)]) + 2.0 * static_cast<double>(inc);
                moment += (n + 0.5) * d;
                rise += d;
            }
            ASSERT_NEAR(rise, 2.0, 1e-3) << "increment " << inc << ", wrap " << k;
            ASSERT_NEAR(moment / rise, expected, 1e-3) << "increment " << inc << ", wrap " << k;
            ++checked;
        }
        EXPECT_GT(checked, 30) << "increment " << inc;
    }
}

TEST(OscillatorPulse, SquareOfWidthHalfIsSymmetricAroundZero) {
    const Settings square{.masterIncrement = 0.01f, .audibleIncrement = 0.01f, .pulseWidth = 0.5f, .square = 1.0f};
    const std::vector<float> out = render(2000, square);
    double sum = 0.0;
    int positive = 0;
    for (int n = 200; n < 2000; ++n) {
        const double y = static_cast<double>(out[static_cast<std::size_t>(n)]);
        sum += y;
        positive += y > 0.0;
        // Plateaus away from the edges (50 samples apart), high in the first
        // half of each delayed cycle.
        if (distanceToStep(n, 50.0, 14.0) >= 10.0) {
            ASSERT_NEAR(std::fabs(y), 1.0, 1e-3) << n;
            const bool firstHalf = std::fmod(n - 14.0, 100.0) < 50.0;
            ASSERT_EQ(y > 0.0, firstHalf) << n;
        }
    }
    EXPECT_NEAR(sum / 1800.0, 0.0, 1e-3);
    EXPECT_EQ(positive, 900);
}

// Settings outside the limits sound exactly like the limit.
TEST(OscillatorLimits, OutOfRangeSettingsPlayAsTheirLimit) {
    struct Case {
        const char* what;
        Settings asked, played;
    };
    const Settings base{.masterIncrement = 0.01f, .audibleIncrement = 0.01f, .saw = 0.5f, .square = 0.5f};
    auto with = [&](float audible, float width, float master = 0.01f) {
        Settings s = base;
        s.masterIncrement = master;
        s.audibleIncrement = audible;
        s.pulseWidth = width;
        return s;
    };
    const Case cases[] = {
        {"pulse width 0.995 is 0.99", with(0.01f, 0.995f), with(0.01f, 0.99f)},
        {"pulse width 0.001 is one sample's advance", with(0.01f, 0.001f), with(0.01f, 0.01f)},
        {"negative pulse width is one sample's advance", with(0.03f, -0.2f), with(0.03f, 0.03f)},
        {"audible increment 0.2 is 0.125", with(0.2f, 0.5f, 0.013f), with(0.125f, 0.5f, 0.013f)},
        {"audible increment 0.5 is 0.125", with(0.5f, 0.3f, 0.05f), with(0.125f, 0.3f, 0.05f)},
        {"width 0.001 at increment 0.2 is 0.125", with(0.2f, 0.001f, 0.013f), with(0.125f, 0.125f, 0.013f)},
    };
    for (const Case& c : cases) {
        const std::vector<float> asked = render(3000, c.asked), played = render(3000, c.played);
        EXPECT_EQ(asked, played) << c.what;
    }
    // The limits are not reached by settings inside them.
    EXPECT_NE(render(3000, with(0.01f, 0.98f)), render(3000, with(0.01f, 0.99f)));
    EXPECT_NE(render(3000, with(0.12f, 0.5f, 0.013f)), render(3000, with(0.125f, 0.5f, 0.013f)));
}

// ---------------------------------------------------------------------------
// Hard sync and the sub-oscillator

TEST(OscillatorSync, SevenSemitonesAboveHoldsOneAndAHalfCyclesPerMasterCycle) {
    const float master = 0.005f;
    const float audible = master * static_cast<float>(std::exp2(7.0 / 12.0));  // 1.4983 times
    const Settings synced{.masterIncrement = master, .audibleIncrement = audible, .saw = 1.0f};
    BlepVCO osc;
    std::vector<float> phases, masterPhases;
    for (int n = 0; n < 4000; ++n) {
        render(osc, 1, synced);
        phases.push_back(osc.phase);
        masterPhases.push_back(osc.masterPhase);
    }
    int masterWraps = 0;
    int audibleWrapsInCycle = 0;
    for (std::size_t n = 1; n < phases.size(); ++n) {
        const bool masterWrapped = masterPhases[n] < masterPhases[n - 1];
        if (masterWrapped) {
            ++masterWraps;
            // Cut off half-way through the second audible cycle, restarted at the
            // advance since the master wrap.
            EXPECT_NEAR(phases[n - 1], 0.4983f - 0.5f * audible, 0.5f * audible + 1e-3f) << n;
            const float sinceWrap = masterPhases[n] / master;
            EXPECT_NEAR(phases[n], sinceWrap * audible, 1e-4f) << n;
            if (masterWraps > 1) {
                EXPECT_EQ(audibleWrapsInCycle, 1) << n;
            }
            audibleWrapsInCycle = 0;
        } else if (phases[n] < phases[n - 1]) {
            ++audibleWrapsInCycle;
        }
    }
    EXPECT_EQ(masterWraps, 19);
}

// Through VCO::process with the sync pitch 7/96 above the pitch: the output
// repeats at the master's pitch, not at the sync pitch.
TEST(OscillatorSync, SyncedSawSoundsAtTheMasterPitch) {
    Pool pool;
    const float pitch = 0.4f;  // 27.5 Hz x 2^3.2 = 252.7 Hz
    const int n = 512 * 160;
    auto energyOnHarmonics = [](const std::vector<float>& x, double f0) {
        const std::vector<float> tail(x.begin() + 4096, x.begin() + 4096 + 65536);
        const std::vector<double> power = ambrel::analysis::powerSpectrum(tail);
        double on = 0.0, total = 0.0;
        for (std::size_t b = 0; b < power.size(); ++b) {
            const double f = ambrel::analysis::binFrequency(b, tail.size());
            const double k = std::round(f / f0);
            if (std::fabs(f - k * f0) * static_cast<double>(tail.size()) <= 6.0) on += power[b];
            total += power[b];
        }
        return on / total;
    };
    // The master's frequency, measured from a free-running saw at the same pitch.
    VCO reference;
    const std::vector<float> plain =
        renderVco(reference, pool, n, constant(pitch), constant(pitch), constant(0.5f), 1.0f, 0.0f, 0.0f);
    const std::vector<double> down = zeroCrossings(plain, false, 4096);
    const double f0 = static_cast<double>(down.size() - 1) / (down.back() - down.front());

    VCO synced;
    const std::vector<float> out = renderVco(synced, pool, n, constant(pitch), constant(pitch + 7.0f / 96.0f),
                                             constant(0.5f), 1.0f, 0.0f, 0.0f);
    EXPECT_GT(energyOnHarmonics(out, f0), 0.9999);
    EXPECT_GT(maxAbsDifference(out, plain, 4096), 0.5) << "sync changes the wave";

    // Without sync (the master at the sync pitch too) most of the energy is off
    // the master's harmonics: only every second harmonic of a fifth above lands
    // near one of them.
    VCO fifth;
    const std::vector<float> unsynced = renderVco(fifth, pool, n, constant(pitch + 7.0f / 96.0f),
                                                  constant(pitch + 7.0f / 96.0f), constant(0.5f), 1.0f, 0.0f, 0.0f);
    EXPECT_LT(energyOnHarmonics(unsynced, f0), 0.5);
}

TEST(OscillatorSub, SquareAtHalfTheMasterRateStartingLow) {
    const Settings sub{.masterIncrement = 0.01f, .audibleIncrement = 0.01f, .pulseWidth = 0.5f, .sub = 1.0f};
    const std::vector<float> out = render(1400, sub);
    for (int n = 0; n < 104; ++n) ASSERT_NEAR(out[static_cast<std::size_t>(n)], 0.0f, 1e-3f) << "silent at " << n;
    // The first master wrap (heard at 114) goes to -1, the next to +1, and so on.
    for (int n = 124; n < 1400; ++n) {
        if (distanceToStep(n, 100.0, 14.0) < 10.0) continue;
        const int wrapsHeard = static_cast<int>((n - 14) / 100);
        const float expected = wrapsHeard % 2 == 1 ? -1.0f : 1.0f;
        ASSERT_NEAR(out[static_cast<std::size_t>(n)], expected, 1e-3f) << n;
    }
    // The flips are band-limited steps: no sample-to-sample change comes near
    // the naive jump of 2 (a band-limited step of 2 rises by at most about 1.16
    // in one sample).
    double steepest = 0.0;
    for (std::size_t n = 1; n < out.size(); ++n)
        steepest = std::max(steepest, std::fabs(static_cast<double>(out[n]) - static_cast<double>(out[n - 1])));
    EXPECT_LT(steepest, 1.25);

    // The sub-oscillator follows the master, whatever the sync pitch.
    Settings detuned = sub;
    detuned.audibleIncrement = 0.0149f;
    EXPECT_EQ(render(1400, detuned), out);
}

// A pulse edge that would come after the master wrap in the same sample is not
// corrected on its own: the reset restarts the cycle before the edge, so the
// pulse stays high. The increments are exact in binary, so that every master
// wrap falls on a sample instant while the audible phase is 0.25, just below the
// pulse width of 0.26.
TEST(OscillatorSync, EdgeDueJustAfterTheMasterWrapIsCoveredByTheReset) {
    const Settings s{.masterIncrement = 1.0f / 64.0f, .audibleIncrement = 5.0f / 256.0f, .pulseWidth = 0.26f,
                     .square = 1.0f};
    const std::vector<float> out = render(64 * 12, s);
    const float high = 1.0f + (0.5f - 0.26f);
    for (int wrap = 2 * 64; wrap < 11 * 64; wrap += 64)
        for (int n = wrap + 14 - 3; n <= wrap + 14 + 3; ++n)
            ASSERT_NEAR(out[static_cast<std::size_t>(n)], high, 5e-3f) << "master wrap at " << wrap << ", sample " << n;
}

// With equal pitches the master and the audible wrap fall in the same sample;
// whichever is handled first, the waveform is that of the free-running saw and
// pulse (a master that never wraps).
TEST(OscillatorSync, EqualPitchesSoundLikeAFreeRunningOscillator) {
    const float inc = 0.0123f;
    Settings freeRunning{.masterIncrement = 1e-9f, .audibleIncrement = inc, .pulseWidth = 0.3f, .saw = 0.6f,
                         .square = 0.4f};
    const std::vector<float> reference = render(3000, freeRunning);
    // One ulp apart either way makes the master wrap a hair before or after the
    // audible wrap.
    for (float master : {std::nextafter(inc, 0.0f), inc, std::nextafter(inc, 1.0f)}) {
        Settings s = freeRunning;
        s.masterIncrement = master;
        EXPECT_LT(maxAbsDifference(render(3000, s), reference, 0), 5e-3) << "master increment " << master;
    }
}

// ---------------------------------------------------------------------------
// Extreme rates

struct RingWatch {
    int most = 0;
    bool valid = true;
    void look(const BlepVCO& osc) {
        most = std::max(most, osc.correctionCount);
        valid = valid && osc.correctionCount >= 0 && osc.correctionCount <= BlepVCO::kRingSize &&
                osc.correctionHead >= 0 && osc.correctionHead < BlepVCO::kRingSize && osc.masterPhase >= 0.0f &&
                osc.masterPhase <= 1.0f;
    }
};

// The master wrapping nearly every sample while the pulse edges keep coming
// starts more corrections than the ring holds; the ring stays within its slots
// (ASan in the sanitizer build) and the output stays finite and bounded.
TEST(OscillatorExtremes, RingStaysWithinItsSlotsWhenMoreCorrectionsAreDue) {
    for (float master : {0.9f, 0.99f, 1.0f, 1.7f, 250.0f, 1e30f}) {
        BlepVCO osc;
        RingWatch watch;
        const Settings s{.masterIncrement = master, .audibleIncrement = 0.125f, .pulseWidth = 0.0f, .saw = 1.0f,
                         .square = 1.0f, .sub = 1.0f};
        for (int block = 0; block < 40; ++block) {
            for (float y : render(osc, 64, s)) {
                ASSERT_TRUE(std::isfinite(y)) << master;
                ASSERT_LT(std::fabs(y), 1000.0f) << master;
            }
            watch.look(osc);
        }
        EXPECT_TRUE(watch.valid) << master;
        if (master < 1.0f) {
            EXPECT_EQ(watch.most, BlepVCO::kRingSize) << "the ring fills up at " << master;
        }
    }
}

TEST(OscillatorExtremes, PitchFarAboveRangeStaysFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float pitch : {1.6f, 3.0f, 10.0f, 16.5f, 31.0f, 1e9f, inf, nan, -inf}) {
        Pool pool;
        VCO vco;
        RingWatch watch;
        for (int block = 0; block < 8; ++block) {
            const auto syncPitch = [&](int i) { return pitch + 0.01f * static_cast<float>(i % 7); };
            const auto width = [](int i) { return 0.02f * static_cast<float>(i % 50); };
            const std::vector<float> out =
                renderVco(vco, pool, 512, constant(pitch), syncPitch, width, 1.0f, 1.0f, 1.0f);
            for (float y : out) {
                ASSERT_TRUE(std::isfinite(y)) << pitch;
                ASSERT_LT(std::fabs(y), 1000.0f) << pitch;
            }
            watch.look(vco);
        }
        EXPECT_TRUE(watch.valid) << pitch;
    }
}

// ---------------------------------------------------------------------------
// What a listener hears

// Power off the harmonics of f0 (cycles per sample) below 20 kHz, relative to
// the power on them: aliases, since nothing else is there.
double aliasRatio(const std::vector<float>& x, double f0) {
    const std::vector<double> power = ambrel::analysis::powerSpectrum(x);
    double on = 0.0, off = 0.0;
    for (std::size_t b = 0; b < power.size(); ++b) {
        const double f = ambrel::analysis::binFrequency(b, x.size());
        if (f * kRate > 20000.0) break;
        const double k = std::round(f / f0);
        // The window's main lobe is 4 bins wide on either side.
        const bool onHarmonic = std::fabs(f - k * f0) * static_cast<double>(x.size()) <= 6.0;
        (onHarmonic ? on : off) += power[b];
    }
    return off / on;
}

std::vector<float> naive(int n, double inc, double width, bool pulse) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double phase = i * inc - std::floor(i * inc);
        x[static_cast<std::size_t>(i)] = static_cast<float>(pulse ? (phase < width ? 1.0 : -1.0) : 1.0 - 2.0 * phase);
    }
    return x;
}

// The fundamentals do not divide the rate, so the aliases fall between the
// harmonics where they can be measured.
TEST(OscillatorAliasing, BandLimitedWavesAreFarCleanerThanNaiveOnes) {
    constexpr int kSettle = 4096, kLength = 65536;
    std::ostringstream figures;
    for (double hz : {1003.7, 5011.3, 10007.9}) {
        const double inc = hz / kRate;
        const std::vector<float> naiveSawWave = naive(kLength, inc, 0.0, false);
        const double naiveSaw = aliasRatio(naiveSawWave, inc);
        for (bool pulse : {false, true}) {
            const float f = static_cast<float>(inc);
            const Settings s{.masterIncrement = f, .audibleIncrement = f, .pulseWidth = 0.3f,
                             .saw = pulse ? 0.0f : 1.0f, .square = pulse ? 1.0f : 0.0f};
            const std::vector<float> all = render(kSettle + kLength, s);
            const std::vector<float> out(all.begin() + kSettle, all.end());
            const double bandLimited = aliasRatio(out, inc);
            const double naiveSame = pulse ? aliasRatio(naive(kLength, inc, 0.3, true), inc) : naiveSaw;
            const double cleanerThanNaiveSaw = ambrel::analysis::toDb(naiveSaw / bandLimited);
            const double cleanerThanNaiveSame = ambrel::analysis::toDb(naiveSame / bandLimited);
            const char* wave = pulse ? "pulse" : "saw";
            figures << wave << " at " << hz << " Hz: aliases " << ambrel::analysis::toDb(bandLimited)
                    << " dB re harmonics; " << cleanerThanNaiveSaw << " dB cleaner than a naive saw, "
                    << cleanerThanNaiveSame << " dB cleaner than the naive " << wave << "\n";
            EXPECT_GE(cleanerThanNaiveSaw, 20.0) << wave << " at " << hz << " Hz";
            EXPECT_GE(cleanerThanNaiveSame, 20.0) << wave << " at " << hz << " Hz";
        }
    }
    std::cout << figures.str();
    RecordProperty("alias_figures", figures.str());
}

// The oscillator's frequency is 27.5 Hz x 2^(8 v), measured over many cycles,
// within 0.003 % (0.05 cent): the fast power of two reads within 3.5e-6 of
// 2^x, and the rest is the float phase. Below 0 it plays 27.5 Hz.
TEST(OscillatorPitch, FrequencyFollowsKeyboardVoltage) {
    std::ostringstream figures;
    for (float v : {-0.5f, 0.0f, 0.3f, 0.5f, 0.77f, 1.0f}) {
        Pool pool;
        VCO vco;
        const int n = v < 0.2f ? 512 * 300 : 512 * 100;
        const std::vector<float> out =
            renderVco(vco, pool, n, constant(v), constant(v), constant(0.5f), 1.0f, 0.0f, 0.0f);
        const std::vector<double> down = zeroCrossings(out, false, 8192);
        ASSERT_GT(down.size(), 20u) << v;
        const double measured = static_cast<double>(down.size() - 1) / (down.back() - down.front()) * kRate;
        const double expected = 27.5 * std::exp2(8.0 * std::max(static_cast<double>(v), 0.0));
        const double error = measured / expected - 1.0;
        figures << "v " << v << ": " << measured << " Hz, expected " << expected << " Hz, error " << error * 100.0
                << " %\n";
        EXPECT_LE(std::fabs(error), 3e-5) << "v " << v;
    }
    std::cout << figures.str();
    RecordProperty("frequency_figures", figures.str());
}

// A slow glide from G4 to B4, cycle by cycle: the frequency rises by the same
// small ratio from each cycle to the next, and passes A4 (a whole power of two
// above 27.5 Hz, where the fraction of the fast power of two starts again)
// without a step of its own.
TEST(OscillatorPitch, SlowGlideAcrossA4HasNoStepOfItsOwn) {
    Pool pool;
    VCO vco;
    const int n = 512 * 375;  // two seconds
    const float from = 0.5f - 2.0f / 96.0f, to = 0.5f + 2.0f / 96.0f;
    const auto glide = [&](int i) { return from + (to - from) * static_cast<float>(i) / static_cast<float>(n); };
    const std::vector<float> out = renderVco(vco, pool, n, glide, glide, constant(0.5f), 1.0f, 0.0f, 0.0f);
    const std::vector<double> down = zeroCrossings(out, false, 2048);
    ASSERT_GT(down.size(), 700u);
    // Octaves from each cycle to the next.
    std::vector<double> steps;
    for (std::size_t k = 2; k < down.size(); ++k)
        steps.push_back(std::log2((down[k - 1] - down[k - 2]) / (down[k] - down[k - 1])));
    double worst = 1.0;
    std::size_t worstAt = 0;
    constexpr std::size_t kNeighbours = 10;
    for (std::size_t k = kNeighbours; k + kNeighbours < steps.size(); ++k) {
        std::vector<double> around(steps.begin() + static_cast<std::ptrdiff_t>(k - kNeighbours),
                                   steps.begin() + static_cast<std::ptrdiff_t>(k + kNeighbours + 1));
        std::nth_element(around.begin(), around.begin() + kNeighbours, around.end());
        const double ratio = steps[k] / around[kNeighbours];
        if (std::fabs(ratio - 1.0) > std::fabs(worst - 1.0)) worst = ratio, worstAt = k;
    }
    std::cout << "largest cycle-to-cycle step " << worst << " times the median of its neighbours, at cycle "
              << worstAt << " of " << steps.size() << "\n";
    EXPECT_GT(worst, 0.95);
    EXPECT_LT(worst, 1.05);
}

} // namespace
