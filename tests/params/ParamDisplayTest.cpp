/*
 * Checks the conversion between normalized parameter values and the text shown for them, in both
 * directions. Most cases sit in tables that pair a tag and a value or text with the state of the
 * other parameters, since tempo sync and the modulation effect's mode change what a rate or time
 * means. One test feeds shown text back through the parser across the whole range, and the last
 * compares the synced note names with the engine's own tables, so that display and sound can't
 * drift apart.
 */
#include "params/ParamDisplay.h"
#include "params/ParamLaws.h"
#include "params/ParamRows.h"
#include "params/ParamTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

// Other parameters' values for the displays that depend on them.
struct Others {
    std::map<uint32_t, double> values;
    // The returned function holds a pointer to this object and looks values up at call time, so
    // the object must outlive it. The shared constants below do.
    display::ValueOf fn() const {
        return [this](uint32_t tag) {
            auto it = values.find(tag);
            // A tag that isn't listed reads as 0.0, so a set names just the parameters that differ
            // from zero.
            return it == values.end() ? 0.0 : it->second;
        };
    }
};

// With no entries every other parameter reads 0.0: tempo sync is off and the modulation effect is
// in its first mode.
const Others kFree{};
// Turns sync on for both LFOs and the delay at once, so one set serves all the synced cases.
const Others kSynced{{{param::lfo1::tempoSync.tag, 1.0}, {param::lfo2::tempoSync.tag, 1.0}, {param::delay::tempoSync.tag, 1.0}}};
const Others kPhaser{{{param::modFx::mode.tag, 1.0}}};

std::string text(uint32_t tag, double v, const Others& o = kFree) {
    return display::toText(tag, v, o.fn()).value_or("<none>");
}

} // namespace

// The expected texts are worked out from the laws by hand. Cutoff at 0.75 is 27.5 x 2^6 = 1760 Hz,
// shown as "1.76 kHz"; decay at 0.05 is 15 s x 0.05^4 = 0.094 ms plus 0.5 ms, shown as "0.59 ms".
TEST(ParamDisplay, ValuesReadInTheUnitOfTheirLaw) {
    struct Case {
        uint32_t tag;
        // May lie outside 0..1 or be NaN: 1.5 must show the text of 1.0, and NaN that of 0.0.
        double normalized;
        const Others* others;
        const char* text;
    } cases[] = {
        // Cutoff: 27.5 Hz x 2^(8 v), the nominal frequency.
        {param::vcf::cutoff.tag, 0.0, &kFree, "27.5 Hz"},
        {param::vcf::cutoff.tag, 0.5, &kFree, "440 Hz"},
        {param::vcf::cutoff.tag, 0.75, &kFree, "1.76 kHz"},
        {param::vcf::cutoff.tag, 1.0, &kFree, "7.04 kHz"},
        // Envelope times: 15 s x t^4 plus the stage's shortest time.
        {param::eg1::attack.tag, 0.0, &kFree, "0.10 ms"},
        {param::eg2::attack.tag, 0.5, &kFree, "938 ms"},
        {param::eg3::attack.tag, 1.0, &kFree, "15.0 s"},
        {param::eg1::decay.tag, 0.05, &kFree, "0.59 ms"},
        {param::eg1::release.tag, 0.3, &kFree, "122 ms"},
        {param::eg2::release.tag, 0.7, &kFree, "3.60 s"},
        // LFO rate: free in Hz, synced as the length of a cycle.
        {param::lfo1::rate.tag, 0.0, &kFree, "0.125 Hz"},
        {param::lfo1::rate.tag, 0.5, &kFree, "6.09 Hz"},
        {param::lfo2::rate.tag, 1.0, &kFree, "24.0 Hz"},
        {param::lfo1::rate.tag, 0.0, &kSynced, "2/1"},
        {param::lfo1::rate.tag, 0.5, &kSynced, "1/4"},
        {param::lfo2::rate.tag, 1.0, &kSynced, "1/16T"},
        // Delay time: free in ms / s, synced as a note value.
        {param::delay::timeL.tag, 0.35, &kFree, "350 ms"},
        {param::delay::timeR.tag, 1.0, &kFree, "1.00 s"},
        {param::delay::timeL.tag, 0.0, &kSynced, "1/16"},
        {param::delay::timeL.tag, 0.6, &kSynced, "1/4."},
        {param::delay::timeR.tag, 1.0, &kSynced, "1/1"},
        // The modulation effect's rate follows its mode.
        {param::modFx::rate.tag, 0.5, &kFree, "1.90 Hz"},
        {param::modFx::rate.tag, 0.5, &kPhaser, "0.510 Hz"},
        // Level: 20 log10(v^2).
        {param::vca::level.tag, 1.0, &kFree, "0.0 dB"},
        {param::vca::level.tag, 0.75, &kFree, "-5.0 dB"},
        {param::vca::level.tag, 0.0, &kFree, "-inf dB"},
        // Detune and tuning.
        {param::vco2::fine.tag, 0.475, &kFree, "-5.0 ct"},
        {param::synthesisGlobal::fine.tag, 1.0, &kFree, "100.0 ct"},
        {param::vco2::detune.tag, 0.0, &kFree, "-12 st"},
        {param::synthesisGlobal::transpose.tag, 0.75, &kFree, "12 st"},
        {param::performanceGlobal::unisonoDetune.tag, 0.25, &kFree, "25.0 ct"},
        {param::synthesisGlobal::portamento.tag, 0.5, &kFree, "125 ms"},
        // Depths, amounts and mixes.
        {param::eg1::sustain.tag, 1.0, &kFree, "100 %"},
        {param::delay::mix.tag, 0.5, &kFree, "50 %"},
        {param::vcf::resonance.tag, 0.0, &kFree, "0 %"},
        {param::mix::vcoBalance.tag, 0.25, &kFree, "25 %"},
        // Out of range and NaN show the nearest end.
        {param::vcf::cutoff.tag, 1.5, &kFree, "7.04 kHz"},
        {param::eg1::sustain.tag, std::nan(""), &kFree, "0 %"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.tag, c.normalized, *c.others), c.text) << c.tag << " " << c.normalized;
}

TEST(ParamDisplay, ListsAndNonParametersHaveNoDisplayOfTheirOwn) {
    // The first four tags are list parameters; the last three stand for tags that belong to no
    // parameter.
    for (uint32_t tag : {param::vcf::type.tag, param::lfo1::tempoSync.tag, param::arp::rate.tag, param::arp::range.tag,
                         uint32_t{1024}, kIgnoredTag, uint32_t{5000}}) {
        EXPECT_EQ(display::kindOf(tag), display::Kind::kNone) << tag;
        EXPECT_FALSE(display::toText(tag, 0.5));
        // "1" is a plain number that a numeric display could read, so the refusal has to come from
        // the tag and not from the text.
        EXPECT_FALSE(display::fromText(tag, "1"));
    }
}

// A bare number takes the display's base unit, such as Hz, ms or dB, while case and surrounding
// spaces don't matter. A readable number beyond the range is limited to the nearest end, not
// refused: "100 kHz" gives 1.0 and "-3 s" gives 0.0.
TEST(ParamDisplay, TypedTextWithOrWithoutItsUnit) {
    // Solves 27.5 x 2^(8 v) = 1200 for v. Dividing by 55 instead of 27.5 drops one octave, which
    // the added 1/8 restores; v is about 0.681.
    const double cutoff1200 = std::log2(1200.0 / 55.0) / 8.0 + 0.125;
    // Subtracts the attack's shortest time of 0.1 ms before taking the fourth root: (0.3499 /
    // 15)^(1/4) is about 0.391.
    const double attack350 = std::pow((0.35 - 0.0001) / 15.0, 0.25);
    // The level law squares v, so the gain of 10^(-6/20) = 0.501 needs a square root: v is about
    // 0.708.
    const double minus6dB = std::sqrt(std::pow(10.0, -6.0 / 20.0));
    struct Case {
        uint32_t tag;
        const char* text;
        const Others* others;
        // For synced names this is the middle of the step, away from its borders: "1/8T" is step 8
        // of 11, counted from 0, hence 8.5 / 11.
        double normalized;
    } cases[] = {
        {param::vcf::cutoff.tag, "1.2k", &kFree, cutoff1200},
        {param::vcf::cutoff.tag, "1.2 kHz", &kFree, cutoff1200},
        {param::vcf::cutoff.tag, "1200", &kFree, cutoff1200},
        {param::vcf::cutoff.tag, " 440 hz ", &kFree, 0.5},
        {param::vcf::cutoff.tag, "100 kHz", &kFree, 1.0},  // limited to the range
        {param::vcf::cutoff.tag, "0 Hz", &kFree, 0.0},
        {param::eg1::attack.tag, "350 ms", &kFree, attack350},
        {param::eg1::attack.tag, "350", &kFree, attack350},
        {param::eg1::attack.tag, "0.35 s", &kFree, attack350},
        {param::eg1::decay.tag, "1.5 s", &kFree, std::pow((1.5 - 0.0005) / 15.0, 0.25)},
        {param::eg1::release.tag, "-3 s", &kFree, 0.0},
        {param::synthesisGlobal::portamento.tag, "125 ms", &kFree, 0.5},
        {param::vca::level.tag, "-6 dB", &kFree, minus6dB},
        {param::vca::level.tag, "-6", &kFree, minus6dB},
        {param::vca::level.tag, "+3 dB", &kFree, 1.0},
        {param::vca::level.tag, "-inf dB", &kFree, 0.0},
        {param::delay::mix.tag, "50 %", &kFree, 0.5},
        {param::delay::mix.tag, "50%", &kFree, 0.5},
        {param::delay::mix.tag, "50", &kFree, 0.5},
        {param::delay::mix.tag, "150 %", &kFree, 1.0},
        {param::vco2::fine.tag, "-5 ct", &kFree, 0.475},
        {param::vco2::fine.tag, "-5", &kFree, 0.475},
        {param::vco2::detune.tag, "7 st", &kFree, 19.0 / 24.0},
        {param::vco2::detune.tag, "+7", &kFree, 19.0 / 24.0},
        {param::performanceGlobal::unisonoDetune.tag, "25 ct", &kFree, 0.25},
        {param::lfo1::rate.tag, "24 Hz", &kFree, 1.0},
        {param::lfo1::rate.tag, "1/8T", &kSynced, 8.5 / 11.0},
        {param::delay::timeL.tag, "350 ms", &kFree, 0.35},
        {param::delay::timeL.tag, "1/4.", &kSynced, 5.5 / 9.0},
        {param::modFx::rate.tag, "1.9 Hz", &kFree, 0.5},
        {param::modFx::rate.tag, "0.51", &kPhaser, 0.5},
    };
    for (const Case& c : cases) {
        const auto v = display::fromText(c.tag, c.text, c.others->fn());
        // Must stop the test here, because the next line reads the optional.
        ASSERT_TRUE(v) << c.tag << " '" << c.text << "'";
        // The tolerance absorbs the rounding of the logarithms and roots on both sides.
        EXPECT_NEAR(*v, c.normalized, 1e-6) << c.tag << " '" << c.text << "'";
    }
}

// Refused text differs from out-of-range text, which is limited. A unit of another kind, a second
// decimal point, a doubled sign and exponent notation all give no value. So does text for the
// wrong sync state: "5 Hz" while synced, or "1/4" while free.
TEST(ParamDisplay, GarbageIsNoValue) {
    struct Case {
        uint32_t tag;
        const char* text;
        const Others* others;
    } cases[] = {
        {param::vcf::cutoff.tag, "", &kFree},          {param::vcf::cutoff.tag, "abc", &kFree},
        {param::vcf::cutoff.tag, "350 ms", &kFree},    {param::vcf::cutoff.tag, "1.2.3", &kFree},
        {param::vcf::cutoff.tag, "nan", &kFree},       {param::vcf::cutoff.tag, "k", &kFree},
        {param::vca::level.tag, "50 %", &kFree},       {param::vca::level.tag, "--6 dB", &kFree},
        {param::delay::mix.tag, "inf %", &kFree},      {param::delay::mix.tag, "12 parsecs", &kFree},
        {param::eg1::attack.tag, "1e3 ms", &kFree},    {param::vco2::detune.tag, "7 dB", &kFree},
        {param::lfo1::rate.tag, "5 Hz", &kSynced},     {param::lfo1::rate.tag, "1/4", &kFree},
        {param::delay::timeL.tag, "1/3", &kSynced},
    };
    for (const Case& c : cases) EXPECT_FALSE(display::fromText(c.tag, c.text, c.others->fn())) << c.tag << " '" << c.text << "'";
}

// What is shown reads back as a value that shows the same text, for every
// kind of display across the whole range.
TEST(ParamDisplay, RoundTripKeepsTheShownText) {
    // Parameters whose meaning depends on another one appear once per state, as each state has its
    // own text format.
    const std::pair<uint32_t, const Others*> params[] = {
        {param::vcf::cutoff.tag, &kFree},          {param::eg1::attack.tag, &kFree},
        {param::eg1::decay.tag, &kFree},           {param::synthesisGlobal::portamento.tag, &kFree},
        {param::lfo1::rate.tag, &kFree},           {param::lfo1::rate.tag, &kSynced},
        {param::delay::timeL.tag, &kFree},         {param::delay::timeL.tag, &kSynced},
        {param::modFx::rate.tag, &kFree},          {param::modFx::rate.tag, &kPhaser},
        {param::vca::level.tag, &kFree},           {param::vco2::fine.tag, &kFree},
        {param::vco2::detune.tag, &kFree},         {param::performanceGlobal::unisonoDetune.tag, &kFree},
        {param::modFx::depth.tag, &kFree},
    };
    for (const auto& [tag, others] : params) {
        // 1001 values, with both ends included.
        for (int i = 0; i <= 1000; ++i) {
            const double v = i / 1000.0;
            const std::string shown = text(tag, v, *others);
            const auto back = display::fromText(tag, shown, others->fn());
            ASSERT_TRUE(back) << tag << " '" << shown << "'";
            // Compares texts, not values, because many values share one text. A synced LFO rate of
            // 0.48 shows "1/4", which reads back as the step's middle, 0.5, and shows "1/4" again.
            EXPECT_EQ(text(tag, *back, *others), shown) << tag << " " << v;
        }
    }
}

// The synced note names are the lengths the engine plays.
TEST(ParamDisplay, NoteNamesAreTheEngineLengths) {
    // Quarter notes of a name such as "1/8T" or "1/4.".
    const auto quarters = [](const std::string& name) {
        const size_t slash = name.find('/');
        // A whole note is four quarters, so "1/8T" starts as 4 x 1 / 8 = 0.5 and the triplet
        // factor makes it 1/3. The number parser stops at the "T" and takes a trailing dot as a
        // decimal point, so the suffix needn't be cut off first.
        double q = 4.0 * std::stod(name.substr(0, slash)) / std::stod(name.substr(slash + 1));
        if (name.back() == 'T') q *= 2.0 / 3.0;
        if (name.back() == '.') q *= 1.5;
        return q;
    };
    for (int i = 0; i < law::kLfoSyncSteps; ++i) {
        // Half a step is added to hit the middle of step i, where rounding can't select a
        // neighbour.
        const std::string name = text(param::lfo1::rate.tag, (i + 0.5) / law::kLfoSyncSteps, kSynced);
        // The LFO table holds cycles per quarter note, so the length of a cycle is its reciprocal:
        // "2/1" lasts 8 quarters, or 0.125 cycles per quarter.
        EXPECT_DOUBLE_EQ(quarters(name), 1.0 / law::kLfoSyncedCyclesPerQuarter[i]) << name;
    }
    for (int i = 0; i < law::kDelaySyncSteps; ++i) {
        const std::string name = text(param::delay::timeL.tag, (i + 0.5) / law::kDelaySyncSteps, kSynced);
        const law::NoteValue beats = law::kDelayNoteValues[i];
        // The delay table holds lengths in beats as fractions, so no reciprocal is taken here. The
        // cast comes before the division to keep the fraction: 3 / 2 must give 1.5.
        EXPECT_DOUBLE_EQ(quarters(name), static_cast<double>(beats.numerator) / beats.denominator) << name;
    }
}
