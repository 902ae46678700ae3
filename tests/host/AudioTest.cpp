// What the built bundle plays, measured from its rendered output: pitch, note
// timing, voice assignment, glide, unison spread, smoothed automation, and
// clean output across the parameter space.

#include "host/AudioMeasure.h"
#include "host/HostSession.h"
#include "params/ParamRows.h"
#include "vst3host/Module.h"
#include "vst3host/ParameterList.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/StereoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using ambrel::host::Module;
using ambrel::host::PluginInstance;
using ambrel::host::StereoRenderer;
namespace audio = ambrel::audio;
namespace param = Steinberg::Vst::AmbrelSynth::param;

namespace {

constexpr double kRate = 48000.0;
// A note sounds this many frames after its host position...
constexpr int64 kNoteDelay = 256;
// ...and reaches the output through the oscillator's 14-sample lag at the
// synthesis rate and the decimator's delay.
constexpr int64 kOscillatorLag = 7;
constexpr int64 kDecimatorDelay = 17;
constexpr int64 kPathDelay = kNoteDelay + kOscillatorLag + kDecimatorDelay;

// Parameter tags: processor x 1024 + module x 32 + parameter.
constexpr ParamID kVcoBalance = param::mix::vcoBalance.tag;
constexpr ParamID kCutoff = param::vcf::cutoff.tag;
constexpr ParamID kVcfKbTracking = param::vcf::kbTracking.tag;
constexpr ParamID kLevel = param::vca::level.tag;
constexpr ParamID kPortamento = param::synthesisGlobal::portamento.tag;
constexpr ParamID kPolyMode = param::performanceGlobal::polyMode.tag;
constexpr ParamID kUnisonDetune = param::performanceGlobal::unisonoDetune.tag;
constexpr ParamID kDelayMix = param::delay::mix.tag;
constexpr ParamID kModFxMix = param::modFx::mixResonance.tag;
constexpr ParamID kArpMode = param::arp::mode.tag;

// "Poly-mode" is a three-entry list: normalized = index / 2.
constexpr double kMono = 0.0, kPoly = 0.5, kUnisono = 1.0;

// Low enough that four full-scale voices stay below the soft clipper's knee
// (0.1 before the output gain), so sums are linear and no intermodulation
// products appear in the spectra.
constexpr double kQuietLevel = 0.2;

int64 ms(double milliseconds) { return std::llround(milliseconds * kRate / 1000.0); }
double toMs(double frames) { return frames * 1000.0 / kRate; }

void report(const std::string& line) {
    std::printf("[ measured ] %s\n", line.c_str());
    std::fflush(stdout);
}

__attribute__((format(printf, 1, 2))) std::string format(const char* f, ...) {
    char text[256];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// One plug-in instance driven in host blocks of a fixed size, with notes and
// parameter points placed at absolute frames, without a playing transport
// (see HostSession).
class Session : public ambrel::host::HostSession {
public:
    explicit Session(int32 block = 256) : HostSession(AMBREL_TEST_BUNDLE, kRate, block, std::nullopt) {}
};

std::span<const float> slice(const std::vector<float>& x, int64 from, int64 count) {
    return std::span<const float>(x).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

// VCO 1 alone through an open filter: a plain sawtooth at the key's pitch.
void plainSaw(Session& s) { s.set(kVcoBalance, 0.0).set(kCutoff, 1.0); }

} // namespace

TEST(Audio, KeysSoundAtTheirPitch) {
    for (int key : {21, 33, 57, 69, 81, 96, 108}) {
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        plainSaw(s);
        s.noteOn(ms(100), key);
        const std::vector<float> out = s.render(ms(1400));
        const std::span<const float> steady = slice(out, ms(300), ms(1000));
        const double expected = audio::keyFrequency(key);
        const double measured = audio::toneFrequency(steady, kRate, expected, expected * 0.01);
        const double error = audio::cents(measured, expected);
        report(format("key %3d: expected %9.4f Hz, measured %9.4f Hz, %+.4f cents", key, expected, measured, error));
        EXPECT_LT(std::fabs(error), 0.1) << "key " << key;
        if (key == 69) {
            EXPECT_LT(std::fabs(audio::cents(measured, 440.0)), 0.05);
        }
    }
}

TEST(Audio, NotesSoundAFixedDelayAfterTheirHostPosition) {
    struct Case {
        int32 block;
        int32 offset;
    };
    const Case cases[] = {{64, 0},   {64, 10},   {64, 63},    {256, 0},    {256, 10},  {256, 200},
                          {256, 255}, {1000, 0}, {1000, 10}, {1000, 200}, {1000, 999}};
    const double cycle = kRate / audio::keyFrequency(69);
    for (const Case& c : cases) {
        // All defaults, filter and amplifier included.
        Session s(c.block);
        ASSERT_TRUE(s.ready()) << s.error();
        const int64 blockStart = (3000 + c.block - 1) / c.block * c.block;
        const int64 sounds = blockStart + c.offset + kNoteDelay;
        s.noteOn(blockStart + c.offset, 69);
        const std::vector<float> out = s.render(sounds + 2000);

        const auto firstAtLeast = [&](float level) {
            const auto at = std::find_if(out.begin(), out.end(), [&](float v) { return std::fabs(v) > level; });
            return static_cast<int64>(at - out.begin());
        };
        const int64 firstNonZero = firstAtLeast(0.0f);
        const int64 firstAudible = firstAtLeast(0.01f);
        report(format("block %4d offset %3d: first non-zero frame +%lld, first above 0.01 +%lld after position + %lld",
                      c.block, c.offset, static_cast<long long>(firstNonZero - sounds),
                      static_cast<long long>(firstAudible - sounds), static_cast<long long>(kNoteDelay)));
        EXPECT_GE(firstNonZero, sounds) << "block " << c.block << " offset " << c.offset;
        EXPECT_LE(firstAudible, sounds + static_cast<int64>(std::ceil(cycle)) + kOscillatorLag + kDecimatorDelay)
            << "block " << c.block << " offset " << c.offset;
        EXPECT_TRUE(std::all_of(s.right().begin(), s.right().begin() + sounds, [](float v) { return v == 0.0f; }));
    }
}

TEST(Audio, FourVoicesAndTheOldestIsStolen) {
    struct Case {
        const char* name;
        int releasedKey;  // released shortly before the fifth key, or 0
        std::vector<int> after;  // the keys that sound once the fifth has started
    };
    const std::vector<int> held{60, 64, 67, 71};
    const int fifth = 74;
    const Case cases[] = {
        {"all four held: the fifth key takes the first key's voice", 0, {64, 67, 71, 74}},
        {"one released: the fifth key takes its voice, the first key keeps sounding", 67, {60, 64, 71, 74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        plainSaw(s);
        s.set(kLevel, kQuietLevel);
        for (std::size_t i = 0; i < held.size(); ++i) s.noteOn(ms(50) + ms(10) * static_cast<int64>(i), held[i]);
        if (c.releasedKey) s.noteOff(ms(470), c.releasedKey);
        s.noteOn(ms(500), fifth);
        const std::vector<float> out = s.render(ms(1000));

        const auto levels = [&](int64 from, const std::vector<int>& keys) {
            std::vector<double> db;
            for (int key : keys)
                db.push_back(10.0 * std::log10(audio::bandPower(slice(out, from, 16384), kRate,
                                                                 audio::keyFrequency(key), 12.0) + 1e-30));
            return db;
        };
        std::vector<int> all = held;
        all.push_back(fifth);
        const std::vector<double> before = levels(ms(125), all);
        const std::vector<double> after = levels(ms(625), all);
        const double reference = *std::max_element(before.begin(), before.end());
        std::string line = std::string(c.name) + ":";
        for (std::size_t i = 0; i < all.size(); ++i)
            line += format(" key %d %.1f -> %.1f dB;", all[i], before[i] - reference, after[i] - reference);
        report(line);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const int key = all[i];
            const bool heldBefore = std::find(held.begin(), held.end(), key) != held.end();
            const bool soundsAfter = std::find(c.after.begin(), c.after.end(), key) != c.after.end();
            if (heldBefore)
                EXPECT_GT(before[i] - reference, -3.0) << "key " << key << " before the fifth";
            else
                EXPECT_LT(before[i] - reference, -60.0) << "key " << key << " before the fifth";
            if (soundsAfter)
                EXPECT_GT(after[i] - reference, -3.0) << "key " << key << " after the fifth";
            else
                EXPECT_LT(after[i] - reference, -60.0) << "key " << key << " after the fifth";
        }
    }
}

TEST(Audio, MonoGlidesWithPortamentoAndJumpsWithout) {
    struct Case {
        double portamento;  // normalized = plain; the glide's time constant is its cube in seconds
        bool fallBack;      // the glide back to a held key when the newer one is released
    };
    const Case cases[] = {{0.0, false}, {0.3, false}, {0.5, false}, {0.0, true}, {0.3, true}};
    const int low = 60, high = 72;
    for (const Case& c : cases) {
        SCOPED_TRACE(format("portamento %.2f%s", c.portamento, c.fallBack ? ", fall back" : ""));
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        s.set(kPolyMode, kMono).set(kVcoBalance, 0.0).set(kPortamento, c.portamento);
        s.noteOn(ms(50), low).noteOn(ms(500), high);
        if (c.fallBack) s.noteOff(ms(1000), high);
        const double tau = c.portamento * c.portamento * c.portamento;
        const int64 change = (c.fallBack ? ms(1000) : ms(500)) + kPathDelay;
        const std::vector<float> out = s.render(change + ms(10.0 * tau * 1000.0) + ms(100));
        const double from = audio::keyFrequency(c.fallBack ? high : low);
        const double to = audio::keyFrequency(c.fallBack ? low : high);
        const double halfway = audio::keyFrequency((low + high) / 2);  // half way in keyboard voltage
        const double direction = to > from ? 1.0 : -1.0;

        const std::vector<audio::CycleFrequency> cycles =
            audio::cycleFrequencies(audio::risingCrossings(out, 0.05f), kRate);
        ASSERT_GT(cycles.size(), 100u);
        // After the glide (ten time constants) the DC blocker still settles
        // from the change of pitch for a while; the cycles then read within a
        // cent of the new pitch.
        const double glideEnd = change + ms(10.0 * tau * 1000.0);
        const double settled = glideEnd + ms(30);
        double halfTime = -1.0, previous = from;
        int between = 0;
        for (const audio::CycleFrequency& cycle : cycles) {
            const double halfPeriod = kRate / cycle.frequency / 2.0;
            const double start = cycle.time - halfPeriod, end = cycle.time + halfPeriod;
            if (start < change - ms(300)) continue;
            if (end <= change) {
                // The band-limited steps of the oscillator and the decimator's
                // filter reach up to 7 + 17 frames ahead of the change: a cycle
                // that ends there is bent by the new pitch already.
                if (end <= change - kOscillatorLag - kDecimatorDelay) {
                    EXPECT_LT(std::fabs(audio::cents(cycle.frequency, from)), 1.0) << "before, at " << cycle.time;
                }
                continue;
            }
            if (start >= settled) {
                EXPECT_LT(std::fabs(audio::cents(cycle.frequency, to)), 1.0) << "at " << cycle.time;
            }
            if (start < glideEnd) {  // always on the way, never back
                EXPECT_GE(direction * (cycle.frequency - previous), -1e-3 * from) << "at " << cycle.time;
            }
            const bool atEither = std::fabs(audio::cents(cycle.frequency, from)) <= 5.0 ||
                                  std::fabs(audio::cents(cycle.frequency, to)) <= 5.0;
            if (!atEither) ++between;
            if (halfTime < 0.0 && direction * (cycle.frequency - halfway) >= 0.0) {
                // Interpolated between this cycle and the one before.
                const double t0 = cycle.time - kRate / cycle.frequency;
                const double a = (halfway - previous) / (cycle.frequency - previous);
                halfTime = std::clamp(t0 + a * (cycle.time - t0), static_cast<double>(change), cycle.time) - change;
            }
            previous = cycle.frequency;
        }
        const double expected = tau * std::log(2.0) * 1000.0;
        report(format("portamento %.2f%s: half way after %.2f ms (time constant %.1f ms, expected %.2f ms), "
                      "%d cycles between the two pitches",
                      c.portamento, c.fallBack ? " (fall back)" : "", toMs(halfTime), tau * 1000.0, expected, between));
        ASSERT_GE(halfTime, 0.0) << "never got half way";
        if (c.portamento == 0.0) {
            EXPECT_LE(between, 1);
            EXPECT_LT(toMs(halfTime), 1000.0 / from);
        } else {
            EXPECT_NEAR(toMs(halfTime), expected, 0.1 * expected + 1000.0 / std::min(from, to));
            EXPECT_GT(between, 5);
        }
    }
}

TEST(Audio, UnisonoStacksAllVoicesOnOneKeyWithTheirSpread) {
    struct Case {
        double mode;
        double detune;  // "Unisono Detune", normalized = plain
        std::vector<float> cents;
    };
    const Case cases[] = {
        {kUnisono, 0.25, {-12.5f, -25.0f / 6.0f, 25.0f / 6.0f, 12.5f}},
        {kUnisono, 1.0, {-50.0f, -50.0f / 3.0f, 50.0f / 3.0f, 50.0f}},
        {kUnisono, 0.0, {0.0f}},
        {kPoly, 0.25, {0.0f}},
    };
    // The eighth harmonic spreads the voices eight times as far apart as the
    // fundamental, far enough to resolve them in 1.4 s.
    const int harmonic = 8;
    const int key = 69;
    for (const Case& c : cases) {
        SCOPED_TRACE(format("mode %.1f, detune %.2f", c.mode, c.detune));
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        plainSaw(s);
        s.set(kLevel, kQuietLevel).set(kPolyMode, c.mode).set(kUnisonDetune, c.detune);
        s.noteOn(ms(50), key);
        const std::vector<float> out = s.render(ms(200) + 65536);
        const double centre = harmonic * audio::keyFrequency(key);
        const double reach = std::pow(2.0, (c.detune * 50.0 + 10.0) / 1200.0);
        const std::vector<audio::Peak> peaks =
            audio::spectralPeaks(slice(out, ms(200), 65536), kRate, centre / reach, centre * reach, 30.0);

        // Cents from the key's own frequency.
        std::string line = format("mode %.1f detune %.2f: %zu peaks at", c.mode, c.detune, peaks.size());
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            line += format(" %+.3f", audio::cents(peaks[i].frequency / harmonic, audio::keyFrequency(key)));
            if (i < c.cents.size())
                line += format(" (expected %+.3f)",
                               audio::cents(audio::keyFrequency(key, c.cents[i]), audio::keyFrequency(key)));
        }
        report(line + " cents");
        ASSERT_EQ(peaks.size(), c.cents.size());
        double strongest = -1e9, weakest = 1e9;
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            const double expected = audio::keyFrequency(key, c.cents[i]);
            EXPECT_LT(std::fabs(audio::cents(peaks[i].frequency / harmonic, expected)), 0.2) << "voice " << i;
            strongest = std::max(strongest, peaks[i].powerDb);
            weakest = std::min(weakest, peaks[i].powerDb);
        }
        EXPECT_LT(strongest - weakest, 3.0);  // every voice at the same level
    }
}

TEST(Audio, AutomatedCutoffMovesSmoothly) {
    struct Case {
        double from, to;
    };
    const Case cases[] = {{0.7, 1.0}, {1.0, 0.7}, {0.6, 0.9}};
    const int key = 81;
    for (const Case& c : cases) {
        SCOPED_TRACE(format("cutoff %.2f -> %.2f", c.from, c.to));
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        s.set(kVcoBalance, 0.0).set(kVcfKbTracking, 0.0).set(kCutoff, c.from);
        s.noteOn(ms(50), key);
        // One point, at the start of a host block that is also the start of
        // an internal block, where it takes effect.
        const int64 point = 94 * 256;
        s.automate(point, kCutoff, c.to);
        const std::vector<float> out = s.render(point + ms(200));
        const int64 change = point + kDecimatorDelay;

        // Brightness, cycle by cycle: RMS of the first difference over two
        // cycles, from mid-ramp to mid-ramp so that the window holds two whole
        // edges wherever the sample grid falls.
        const std::vector<double> crossings = audio::risingCrossings(out, 0.02f);
        struct Cycle {
            double time;
            double logBrightness;
        };
        std::vector<Cycle> cycles;
        for (std::size_t i = 2; i < crossings.size(); ++i) {
            const double half = (crossings[i] - crossings[i - 1]) / 2.0;
            const auto a = static_cast<std::size_t>(crossings[i - 2] + half);
            const auto b = static_cast<std::size_t>(crossings[i] + half);
            if (b >= out.size()) break;
            double sum = 0.0;
            for (std::size_t j = a + 1; j <= b; ++j) sum += double(out[j] - out[j - 1]) * double(out[j] - out[j - 1]);
            cycles.push_back({crossings[i - 1] + half, 0.5 * std::log(sum / double(b - a))});
        }
        const auto meanOver = [&](double from, double to) {
            double sum = 0.0;
            int n = 0;
            for (const Cycle& k : cycles)
                if (k.time >= from && k.time < to) sum += k.logBrightness, ++n;
            return sum / n;
        };
        const double before = meanOver(change - ms(30), change - ms(2));
        const double after = meanOver(change + ms(100), change + ms(150));
        ASSERT_GT(std::fabs(after - before), 0.3) << "the change makes no audible difference";

        double largestMove = 0.0, previous = 0.0, t50 = -1.0, t90 = -1.0, earliest = 1e9;
        for (const Cycle& k : cycles) {
            if (k.time < change - ms(30) || k.time > change + ms(100)) continue;
            const double progress = (k.logBrightness - before) / (after - before);
            if (k.time < change - ms(2)) {
                EXPECT_LT(std::fabs(progress), 0.05) << "moved early, at " << k.time;
                previous = progress;
                continue;
            }
            if (std::fabs(progress) > 0.05) earliest = std::min(earliest, k.time - change);
            largestMove = std::max(largestMove, std::fabs(progress - previous));
            if (t50 < 0.0 && progress >= 0.5) t50 = k.time - change;
            if (t90 < 0.0 && progress >= 0.9) t90 = k.time - change;
            previous = progress;
        }
        // No click: nothing steeper than the steady sound on either side.
        const float steepest = audio::largestStep(slice(out, change, ms(100)));
        const float steady = std::max(audio::largestStep(slice(out, change - ms(30), ms(28))),
                                      audio::largestStep(slice(out, change + ms(100), ms(50))));
        report(format("cutoff %.2f -> %.2f: first moves %+.2f ms, half way %.2f ms, 90 %% at %.2f ms, largest move in "
                      "one cycle %.0f %%, steepest step %.3f vs %.3f steady",
                      c.from, c.to, toMs(earliest), toMs(t50), toMs(t90), 100.0 * largestMove, double(steepest),
                      double(steady)));
        EXPECT_GE(toMs(earliest), -1.5);
        EXPECT_LT(largestMove, 0.3);
        EXPECT_GT(toMs(t50), 3.0);
        EXPECT_LT(toMs(t50), 15.0);
        EXPECT_GT(toMs(t90), 10.0);
        EXPECT_LT(toMs(t90), 60.0);
        EXPECT_LE(steepest, 1.05f * steady);
    }
}

namespace {

bool isDenormal(float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f; }

// Setting 0 has every parameter at its minimum, setting 1 every one at its
// maximum, the others random values; each draws from its own seed, so a
// failing setting can be rendered again alone.
constexpr int kSettings = 202;
constexpr int kShards = 8;

class AudioParameterSpace : public testing::TestWithParam<int> {};

} // namespace

TEST_P(AudioParameterSpace, OutputStaysCleanAndBounded) {
    Session s;
    ASSERT_TRUE(s.ready()) << s.error();
    const ambrel::host::ParameterList parameters(s.controller());
    ASSERT_FALSE(parameters.entries().empty());

    float peak = 0.0f;
    std::string loudest;
    // Settings with the arpeggiator on play only at its ticks, which a quarter
    // second may not hold; the sound check counts the others.
    int settings = 0, sounding = 0, direct = 0, directSounding = 0;
    for (int setting = GetParam(); setting < kSettings; setting += kShards) {
        const std::string name =
            setting == 0 ? "all minimum" : setting == 1 ? "all maximum" : format("random setting %d", setting);
        std::mt19937 random(static_cast<std::mt19937::result_type>(20240607 + setting));
        s.restart();
        bool arpeggiated = false;
        for (const auto& p : parameters.entries()) {
            double value = setting == 0 ? 0.0 : 1.0;
            if (setting >= 2) {
                const int32 steps = p.info.stepCount;
                value = steps > 0 ? static_cast<double>(std::uniform_int_distribution<int32>(0, steps)(random)) / steps
                                  : std::uniform_real_distribution<double>(0.0, 1.0)(random);
            }
            // Delay and chorus mixes stay at 0: the bound below is the
            // synthesis path's own. Every other setting plays without the arpeggiator.
            if (p.info.id == kDelayMix || p.info.id == kModFxMix) value = 0.0;
            if (p.info.id == kArpMode && (setting / kShards) % 2 == 0) value = 0.0;
            if (p.info.id == kArpMode) arpeggiated = value != 0.0;
            s.set(p.info.id, value);
        }
        // Six notes over a quarter of a second, more than there are voices,
        // with the extremes of key and velocity among them; two are released.
        std::uniform_int_distribution<int> key(0, 127);
        std::uniform_real_distribution<float> velocity(0.0f, 1.0f);
        std::vector<std::pair<int, float>> notes{{0, 1.0f}, {127, 0.0f}, {127, 1.0f}, {0, 0.0f}};
        if (setting >= 2)
            for (auto& n : notes) n = {key(random), velocity(random)};
        notes.emplace_back(key(random), velocity(random));
        notes.emplace_back(key(random), 1.0f);
        for (std::size_t n = 0; n < notes.size(); ++n)
            s.noteOn(static_cast<int64>(n) * 1500, notes[n].first, notes[n].second);
        s.noteOff(8000, notes[0].first).noteOff(9000, notes[2].first);

        const std::vector<float> left = s.render(ms(250));
        ++settings;
        const bool sounds = std::any_of(left.begin(), left.end(), [](float v) { return std::fabs(v) > 1e-3f; });
        if (sounds) ++sounding;
        if (!arpeggiated) {
            ++direct;
            if (sounds) ++directSounding;
        }
        bool clean = true;
        for (const std::vector<float>* channel : {&left, &s.right()}) {
            for (float v : *channel) {
                if (!std::isfinite(v) || isDenormal(v)) clean = false;
                if (std::isfinite(v) && std::fabs(v) > peak) {
                    peak = std::fabs(v);
                    loudest = name;
                }
            }
        }
        EXPECT_TRUE(clean) << name << ": NaN, Inf or a denormal in the output";
    }
    report(format("shard %d: %d of %d settings sound, largest peak %.4f (%s)", GetParam(), sounding, settings,
                  double(peak), loudest.c_str()));
    EXPECT_LT(peak, 2.0f) << loudest;
    EXPECT_GT(directSounding, direct / 2) << "most settings should make some sound, or this proves little";
}

INSTANTIATE_TEST_SUITE_P(Audio, AudioParameterSpace, testing::Range(0, kShards));
