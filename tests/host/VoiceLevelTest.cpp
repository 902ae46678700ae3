// What the built bundle's voices put out in level, measured from its rendered
// output: no DC under a held note at any host rate, and notes that start at
// their own keyboard-tracking gain.

#include "host/HostSession.h"
#include "params/ParamRows.h"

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
namespace param = Steinberg::Vst::AmbrelSynth::param;

namespace {

// A note sounds 256 frames after its host position and reaches the output
// through the oscillator's lag and the decimator's delay.
constexpr int64 kPathDelay = 256 + 7 + 17;

// Parameter tags: processor x 1024 + module x 32 + parameter.
constexpr ParamID kVco1Waveform = param::vco1::waveform.tag;  // "VCO 1" "Waveform": 0 saw, 1 square
// "VCO 1" "PulseWidth Mod": width 0.5 + 0.5 x value
constexpr ParamID kVco1PulseWidth = param::vco1::pulseWidthMod.tag;
constexpr ParamID kVcoBalance = param::mix::vcoBalance.tag;
constexpr ParamID kVcaKbTracking = param::vca::kbTracking.tag;
constexpr ParamID kLevel = param::vca::level.tag;

// "Level" 0.4 is an output gain of 0.08: one voice then stays below the soft
// clipper's knee (0.2 at the output), where the path is linear. Above it the
// clipper turns an uneven waveform's swing into DC of its own and flattens
// the peaks these tests compare.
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

// A note on a voice that has not sounded before starts at its own key gain:
// its first 10 ms are no louder than the rest of it.
TEST(VoiceLevel, FreshNotesStartAtTheirOwnKeyTrackingGain) {
    constexpr double kRate = 48000.0;
    for (double tracking : {0.3, 1.0}) {
        for (int key : {36, 60, 96}) {
            SCOPED_TRACE(testing::Message() << "key " << key << ", KB Tracking " << tracking);
            Session s(kRate);
            ASSERT_TRUE(s.ready()) << s.error();
            // Oscillator 1's saw alone: a steady waveform without beats. At
            // the default pulse width of 0.75 the oscillator adds a constant
            // -0.25, which a voice that never played has run through its DC
            // blocker for one block only: its first note then starts with
            // the rest of that step decaying (19 % of the peak at key 96,
            // gone in some 50 ms). Width 0.5 has no such offset.
            s.set(kVcoBalance, 0.0).set(kVcaKbTracking, tracking).set(kLevel, kLinearLevel).set(kVco1PulseWidth, 0.0);
            const int64 note = 4800;
            s.noteOn(note, key);
            const std::vector<float> out = s.render(note + kPathDelay + s.frames(0.3));
            const int64 sounds = note + kPathDelay;
            const float onset = peakOf(slice(out, sounds, s.frames(0.01)));
            const float steady = peakOf(slice(out, sounds + s.frames(0.1), s.frames(0.2)));
            char line[160];
            std::snprintf(line, sizeof line,
                          "KB Tracking %.1f key %3d: first 10 ms peak %.4f, steady peak %.4f (x %.3f)", tracking, key,
                          double(onset), double(steady), double(onset / steady));
            report(line);
            ASSERT_GT(steady, 0.001f);
            EXPECT_LT(onset, 1.05f * steady);
        }
    }
}

// The default patch's chord: each of its four voices starts at its own gain,
// so the sum never comes near full scale, in its first 10 ms as later.
TEST(VoiceLevel, DefaultChordStaysBelowFullScaleFromTheStart) {
    Session s(48000.0);
    ASSERT_TRUE(s.ready()) << s.error();
    const int64 note = 4800;
    for (int key : {60, 64, 67, 72}) s.noteOn(note, key, 1.0f);
    // Two seconds: oscillator 2 plays 5 cents flat of oscillator 1, and the
    // peak of their sum beats with it.
    const std::vector<float> out = s.render(note + kPathDelay + s.frames(2.1));
    const int64 sounds = note + kPathDelay;
    const float onset = peakOf(slice(out, sounds, s.frames(0.01)));
    const float steady = peakOf(slice(out, sounds + s.frames(0.1), s.frames(2.0)));
    char line[160];
    std::snprintf(line, sizeof line, "chord 60-64-67-72: first 10 ms peak %.4f, steady peak %.4f", double(onset),
                  double(steady));
    report(line);
    EXPECT_LT(onset, 1.0f);
    EXPECT_LT(onset, 1.05f * steady);
}
