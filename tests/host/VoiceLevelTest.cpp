// What the built bundle's voices put out in level, measured from its rendered
// output: no DC under a held note at any host rate.

#include "host/HostSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A note sounds 256 frames after its host position and reaches the output
// through the oscillator's lag and the decimator's delay.
constexpr int64 kPathDelay = 256 + 7 + 17;

// Parameter tags: processor x 1024 + module x 32 + parameter.
constexpr ParamID kVco1Waveform = 0;    // "VCO 1" "Waveform": 0 saw, 1 square
constexpr ParamID kVcoBalance = 128;    // "MIX" "VCO Balance"
constexpr ParamID kLevel = 321;         // "VCA" "Level"

// "Level" 0.4 is an output gain of 0.08: one voice then stays below the soft
// clipper's knee (0.2 at the output), where the path is linear. Above it the
// clipper turns an uneven waveform's swing into DC of its own.
constexpr double kLinearLevel = 0.4;

class Session : public ambrel::host::HostSession {
public:
    explicit Session(double rate) : HostSession(AMBREL_TEST_BUNDLE, rate, 256, std::nullopt) {}
};

void report(const std::string& line) {
    std::printf("[ measured ] %s\n", line.c_str());
    std::fflush(stdout);
}

float peakOf(std::span<const float> x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

std::span<const float> slice(const std::vector<float>& x, int64 from, int64 count) {
    return std::span<const float>(x).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

// The mean of x under a Hann window: the DC level, with the tone's own
// components (a few hundred hertz and up, over tens of cycles) suppressed far
// below 1e-6.
double windowedMean(std::span<const float> x) {
    double sum = 0.0, weights = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / n);
        sum += w * static_cast<double>(x[i]);
        weights += w;
    }
    return sum / weights;
}

// The host rates of the component's conformance runs and every standard rate
// from 8 kHz to 768 kHz; the voices run at twice these.
const double kHostRates[] = {1234.5678, 8000.0,   11025.0,  16000.0,  22050.0,  32000.0,
                             44100.0,   48000.0,  88200.0,  96000.0,  176400.0, 192000.0,
                             352800.0,  384000.0, 705600.0, 768000.0, 1234567.8};

class HeldNoteAtRate : public testing::TestWithParam<double> {};

} // namespace

// A pulse of width 0.75 (the default pulse-width setting) carries a DC level
// of a quarter of its amplitude into the mixer; the voice's 10 Hz DC blocker
// takes it out before the filter at every rate.
TEST_P(HeldNoteAtRate, PulseNoteCarriesNoDc) {
    const double rate = GetParam();
    Session s(rate);
    ASSERT_TRUE(s.ready()) << s.error();
    s.set(kVcoBalance, 0.0).set(kVco1Waveform, 1.0).set(kLevel, kLinearLevel);
    s.noteOn(0, 60);
    const std::vector<float> out = s.render(s.frames(0.75) + kPathDelay);
    // A quarter of a second from half a second after the note sounds.
    const double mean = windowedMean(slice(out, s.frames(0.5) + kPathDelay, s.frames(0.25)));
    const float peak = peakOf(slice(out, s.frames(0.5) + kPathDelay, s.frames(0.25)));
    char line[160];
    std::snprintf(line, sizeof line, "host rate %10.1f Hz: mean %+.2e (peak %.3f)", rate, mean, double(peak));
    report(line);
    EXPECT_GT(peak, 0.05f) << "the note does not sound";
    EXPECT_LT(std::fabs(mean), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(VoiceLevel, HeldNoteAtRate, testing::ValuesIn(kHostRates),
                         [](const testing::TestParamInfo<double>& rate) {
                             return std::to_string(std::llround(rate.param * 1000.0)) + "mHz";
                         });
