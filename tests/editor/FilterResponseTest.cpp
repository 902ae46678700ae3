#include "editor/FilterResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace ambrel::editor {
namespace {

constexpr double kOctavesAcross = 8.643856189774725; // 50 Hz … 20 kHz

double db(double magnitude) { return 20.0 * std::log10(magnitude); }

std::vector<float> stateVariable(int32_t n, double cutoff, double resonance, double shape, int32_t order) {
    std::vector<float> out(static_cast<size_t>(n));
    response(out.data(), n, cutoff, resonance, shape, order, 0);
    return out;
}

std::vector<float> ladder(int32_t n, double cutoff, double resonance) {
    std::vector<float> out(static_cast<size_t>(n));
    moogResponse(out.data(), n, cutoff, resonance);
    return out;
}

TEST(FilterResponse, PositionsMapLogarithmicallyFrom50HzTo20kHz) {
    EXPECT_DOUBLE_EQ(normToLog(0), 1);
    EXPECT_NEAR(normToLog(0.5), 20, 1e-12);
    EXPECT_NEAR(normToLog(1), 400, 1e-10);
    EXPECT_NEAR(50 * normToLog(1), 20000, 1e-8);
}

// 500 columns with the cutoff between two columns: the positions shift so that
// column round(500 × 0.4321) = 216 lies on it.
constexpr int32_t kColumns = 500;
constexpr double kCutoff = 0.4321;
constexpr size_t kCutoffColumn = 216;

TEST(FilterResponse, StateVariableLevelOnTheCutoffColumn) {
    const double v = 0.875; // resonance 0.5
    struct Case {
        double shape, resonance;
        int32_t order;
        double expected;
    };
    const Case cases[] = {
        // One section reads 1 / q on the cutoff in its low-pass, band-pass and
        // high-pass alike: q = 2 without resonance.
        {0, 0, 2, db(0.5)},
        {0.5, 0, 2, db(0.5)},
        {1, 0, 2, db(0.5)},
        // Resonance 0.5: q = 2 (1 − 0.875) = 0.25, +12.04 dB.
        {0, 0.5, 2, db(4)},
        {0.5, 0.5, 2, db(4)},
        // Shape 0.25 blends a quarter low-pass (−j / q) with three quarters
        // band-pass (1 / q).
        {0.25, 0, 2, db(std::hypot(0.75, 0.25) / 2)},
        // Two sections: the first damped by 2 (1 − 0.3333 v), the second by 2 (1 − v).
        {0, 0, 4, db(0.25)},
        {0, 0.5, 4, -db(2 * (1 - 0.3333 * v)) - db(2 * (1 - v))},
    };
    for (const Case& c : cases) {
        const auto out = stateVariable(kColumns, kCutoff, c.resonance, c.shape, c.order);
        EXPECT_NEAR(out[kCutoffColumn], c.expected, 1e-4)
            << "shape " << c.shape << " resonance " << c.resonance << " order " << c.order;
    }
    EXPECT_NEAR(db(4), 12.0412, 1e-4);
    EXPECT_NEAR(db(0.5), -6.0206, 1e-4);
}

TEST(FilterResponse, StateVariableSkirts) {
    // Level change over the top (or bottom) 58 columns, about one octave.
    const size_t span = 58;
    const double octaves = static_cast<double>(span) / kColumns * kOctavesAcross;
    const size_t last = kColumns - 1;
    struct Case {
        const char* what;
        double shape;
        size_t flatColumn;  // far from the cutoff on the pass side: about 0 dB
        double dbPerOctave; // far from it on the stop side
        size_t from, to;
    };
    const Case cases[] = {
        {"low-pass", 0, 0, -12, last - span, last},
        {"high-pass", 1, last, 12, 0, span},
    };
    for (const Case& c : cases) {
        const auto out = stateVariable(kColumns, kCutoff, 0, c.shape, 2);
        EXPECT_NEAR(out[c.flatColumn], 0, 0.1) << c.what;
        EXPECT_NEAR(out[c.to] - out[c.from], c.dbPerOctave * octaves, 0.2) << c.what;
    }
}

TEST(FilterResponse, WithoutResonanceTheSteepSlopeDoublesTheLevels) {
    // Resonance 0 damps both sections alike (q = 2), so the 24 dB curve is the
    // 12 dB one squared wherever it stays above the silence floor.
    for (double shape : {0.0, 0.3, 0.5, 0.8, 1.0}) {
        const auto gentle = stateVariable(kColumns, kCutoff, 0, shape, 2);
        const auto steep = stateVariable(kColumns, kCutoff, 0, shape, 4);
        int32_t compared = 0;
        for (size_t i = 0; i < gentle.size(); ++i) {
            if (2 * gentle[i] <= kSilenceDb) {
                EXPECT_EQ(steep[i], kSilenceDb) << "shape " << shape << " column " << i;
                continue;
            }
            EXPECT_NEAR(steep[i], 2 * gentle[i], 1e-4) << "shape " << shape << " column " << i;
            ++compared;
        }
        EXPECT_GT(compared, 100) << shape;
    }
}

TEST(FilterResponse, BandPassPeaksOnTheCutoff) {
    const auto out = stateVariable(kColumns, kCutoff, 0, 0.5, 2);
    const auto peak = std::max_element(out.begin(), out.end());
    EXPECT_EQ(static_cast<size_t>(peak - out.begin()), kCutoffColumn);
    EXPECT_NEAR(*peak, -6.0206, 1e-4);
    // 6 dB per octave on both sides far away.
    EXPECT_LT(out.front(), -20);
    EXPECT_LT(out.back(), -20);
}

TEST(FilterResponse, CutoffOnAColumnNeedsNoShift) {
    // 400 columns at cutoff 0.5: column 200 sits at 20 × 50 Hz = 1 kHz itself.
    const auto out = stateVariable(400, 0.5, 0, 0, 2);
    EXPECT_NEAR(out[200], db(0.5), 1e-6);
}

TEST(FilterResponse, FullResonanceIsTakenAsJustBelowIt) {
    const auto full = stateVariable(kColumns, kCutoff, 1, 0, 2);
    const auto below = stateVariable(kColumns, kCutoff, 0.9999, 0, 2);
    EXPECT_EQ(full, below);
    EXPECT_TRUE(std::isfinite(full[kCutoffColumn]));
    EXPECT_GT(full[kCutoffColumn], 200); // 1 / q with q = 2 × 10⁻¹²
}

TEST(FilterResponse, FaintLevelsReadAsSilence) {
    // A high-pass at 20 kHz seen at 50 Hz, a low-pass at 50 Hz seen at 20 kHz:
    // both about −104 dB, below the −60 dB floor.
    const auto highPass = stateVariable(100, 1, 0, 1, 2);
    EXPECT_EQ(highPass.front(), kSilenceDb);
    const auto lowPass = stateVariable(100, 0, 0, 0, 2);
    EXPECT_EQ(lowPass.back(), kSilenceDb);
    EXPECT_GT(lowPass.front(), kSilenceDb);
}

TEST(FilterResponse, LadderLevels) {
    // 101 columns put column 70 exactly on cutoff 0.7 (3.3 kHz); column 0 is
    // 50 Hz, far below it, where the gain is 1 / (1 + k), k = 4 × resonance. On
    // the cutoff (1 + j)⁴ = −4, so the gain is 1 / |k − 4|.
    struct Case {
        double resonance;
        double far, onCutoff;
    };
    const Case cases[] = {{0, 0, db(0.25)}, {0.25, db(0.5), db(1.0 / 3)}, {0.5, db(1.0 / 3), db(0.5)},
                          {0.75, db(0.25), db(1)}};
    for (const Case& c : cases) {
        const auto out = ladder(101, 0.7, c.resonance);
        EXPECT_NEAR(out[0], c.far, 0.01) << c.resonance;
        EXPECT_NEAR(out[70], c.onCutoff, 1e-4) << c.resonance;
    }
}

TEST(FilterResponse, LadderIsFourEqualPolesWithFeedback) {
    // |ωc⁴ / ((s + ωc)⁴ + k ωc⁴)| = 1 / |(1 + j w)⁴ + k| with w = f / fc.
    constexpr int32_t n = 200;
    const double cutoff = 0.37;
    for (double resonance : {0.0, 0.3, 0.6, 0.9}) {
        const auto out = ladder(n, cutoff, resonance);
        for (int32_t i = 0; i < n; ++i) {
            const double w = normToLog(static_cast<double>(i) / (n - 1)) / normToLog(cutoff);
            const double magnitude = 1 / std::abs(std::pow(std::complex<double>(1, w), 4) + 4 * resonance);
            const double expected = magnitude <= kSilenceMagnitude ? static_cast<double>(kSilenceDb) : db(magnitude);
            EXPECT_NEAR(out[static_cast<size_t>(i)], expected, 1e-3) << resonance << " column " << i;
        }
    }
}

TEST(FilterResponse, LadderWithOneColumnSitsAt50Hz) {
    const auto wide = ladder(101, 0.7, 0.5);
    float one = 0;
    moogResponse(&one, 1, 0.7, 0.5);
    EXPECT_EQ(one, wide[0]);
}

TEST(FilterResponse, LadderTypeHandsOverToTheLadderModel) {
    std::vector<float> out(300);
    response(out.data(), 300, 0.6, 0.8, 0.3, 4, 1);
    EXPECT_EQ(out, ladder(300, 0.6, 0.8));
}

TEST(FilterResponse, LadderPeakTakesTheTableLevel) {
    struct Case {
        float resonance;
        float level;
    };
    const Case cases[] = {{0.75f, 3.83311f}, {0.995f, 88.3183f}, {0.99f, 88.3183f}, {0.8f, 5.74952f},
                          {0.7000001f, 2.31244f}, {1.0f, 88.3183f}};
    for (const Case& c : cases) {
        const auto computed = ladder(300, 0.5, static_cast<double>(c.resonance));
        // The resonance peak is the curve's maximum and its last rise.
        const auto peak = static_cast<size_t>(std::max_element(computed.begin(), computed.end()) - computed.begin());
        auto replaced = computed;
        replaceLadderPeak(replaced.data(), 300, c.resonance);
        for (size_t i = 0; i < replaced.size(); ++i) {
            if (i == peak) EXPECT_EQ(replaced[i], c.level) << c.resonance;
            else EXPECT_EQ(replaced[i], computed[i]) << c.resonance << " column " << i;
        }
    }
}

TEST(FilterResponse, LadderPeakNeedsResonanceAboveSevenTenthsAndARise) {
    const auto computed = ladder(300, 0.5, 0.7);
    for (float resonance : {0.7f, 0.5f, 0.0f}) {
        auto curve = computed;
        replaceLadderPeak(curve.data(), 300, resonance);
        EXPECT_EQ(curve, computed) << resonance;
    }

    struct Case {
        std::vector<float> curve;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{0, 1, 0.5f, 2, 1}, {0, 1, 0.5f, 5.74952f, 1}}, // the last rise, not the highest point
        {{0, 1, 2}, {0, 1, 5.74952f}},                   // rising to the end
        {{3, 2, 1}, {3, 2, 1}},                          // never rises
        {{1, 1, 1}, {1, 1, 1}},                          // level is no rise
        {{1}, {1}},
    };
    for (const Case& c : cases) {
        auto curve = c.curve;
        replaceLadderPeak(curve.data(), static_cast<int32_t>(curve.size()), 0.8f);
        EXPECT_EQ(curve, c.expected);
    }
}

TEST(FilterResponse, LevelsSpan72DbOverTheHeight) {
    struct Case {
        float db;
        int32_t height;
        float pixels;
    };
    const Case cases[] = {{-36, 200, 0},      {0, 200, 100},    {36, 200, 200}, {-60, 200, -200.0f / 3},
                          {-36, 333, 0},      {0, 333, 166.5f}, {36, 333, 333}, {-60, 333, -111},
                          {12.0412f, 720, 480.412f}};
    for (const Case& c : cases) EXPECT_NEAR(levelToPixels(c.db, c.height), c.pixels, 1e-3f) << c.db << " " << c.height;
}

TEST(FilterResponse, PlotFollowsSlopeAndType) {
    constexpr int32_t n = 400;
    constexpr int32_t height = 180;
    auto scaled = [](std::vector<float> levels) {
        for (float& v : levels) v = levelToPixels(v, height);
        return levels;
    };
    auto plot = [](const FilterSettings& s) {
        std::vector<float> out(n);
        plotFilterResponse(out.data(), n, height, s);
        return out;
    };
    // The settings are floats, the models take them in double.
    const float cutoff = 0.6f, resonance = 0.3f, shape = 0.2f, ladderResonance = 0.75f;
    const auto d = [](float f) { return static_cast<double>(f); };
    // Both state-variable types draw alike; slope 1 is the 24 dB model.
    EXPECT_EQ(plot({0, 0, shape, resonance, cutoff}), scaled(stateVariable(n, d(cutoff), d(resonance), d(shape), 2)));
    EXPECT_EQ(plot({0, 1, shape, resonance, cutoff}), scaled(stateVariable(n, d(cutoff), d(resonance), d(shape), 2)));
    EXPECT_EQ(plot({1, 1, shape, resonance, cutoff}), scaled(stateVariable(n, d(cutoff), d(resonance), d(shape), 4)));
    // The ladder ignores slope and shape and gets its peak replaced.
    auto withPeak = ladder(n, d(cutoff), d(ladderResonance));
    replaceLadderPeak(withPeak.data(), n, ladderResonance);
    EXPECT_EQ(plot({1, 2, 0.9f, ladderResonance, cutoff}), scaled(withPeak));
    EXPECT_EQ(plot({0, 2, 0.1f, ladderResonance, cutoff}), scaled(withPeak));
    const auto ladderPlot = plot({0, 2, 0, ladderResonance, cutoff});
    EXPECT_FLOAT_EQ(*std::max_element(ladderPlot.begin(), ladderPlot.end()), levelToPixels(3.83311f, height));
}

} // namespace
} // namespace ambrel::editor
