/*
 * Converts a normalised parameter value to text and typed text back to a normalised value, through
 * one classification of the tag that both directions share. toText limits the value, applies the
 * matching law and formats the figure; fromText splits the text into number and unit, then applies
 * the inverse of the same law, so a change to one direction needs its mirror in the other. Synced
 * rates and times bypass the numbers and go through lists of note names. Whether they are synced,
 * and which effect's rate applies, is asked of the caller's callback at each call. Nothing is kept
 * between calls; the tables are constant.
 */
#include "params/ParamDisplay.h"

#include "params/ParamLaws.h"
#include "params/ParamTables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth::display {

namespace {

// Note lengths of the synced LFO, one per entry of law::kLfoSyncedCyclesPerQuarter:
// the length of one cycle ("T" a triplet).
constexpr std::array<std::string_view, law::kLfoSyncSteps> kLfoNoteNames = {
    "2/1", "1/1", "1/1T", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T"};
// Note values of the synced delay, one per entry of law::kDelayNoteValues ("." dotted).
constexpr std::array<std::string_view, law::kDelaySyncSteps> kDelayNoteNames = {
    "1/16", "1/8T", "1/8", "1/4T", "1/4", "1/4.", "1/2", "1/2.", "1/1"};

struct TagKind {
    uint32_t tag;
    Kind kind;
};
// Only exceptions stand here: a float row not listed is shown in percent, an unlisted discrete row
// has no display. The kind must suit the row's type, since kSemitones reads the integer limits of
// the row and kCents the float ones.
constexpr TagKind kKinds[] = {
    {param::vco2::detune.tag, Kind::kSemitones},
    {param::vco2::fine.tag, Kind::kCents},
    {param::lfo1::rate.tag, Kind::kLfoRate},
    {param::lfo2::rate.tag, Kind::kLfoRate},
    {param::eg1::attack.tag, Kind::kAttackTime},
    {param::eg1::decay.tag, Kind::kDecayTime},
    {param::eg1::release.tag, Kind::kDecayTime},
    {param::eg2::attack.tag, Kind::kAttackTime},
    {param::eg2::decay.tag, Kind::kDecayTime},
    {param::eg2::release.tag, Kind::kDecayTime},
    {param::eg3::attack.tag, Kind::kAttackTime},
    {param::eg3::decay.tag, Kind::kDecayTime},
    {param::eg3::release.tag, Kind::kDecayTime},
    {param::vcf::cutoff.tag, Kind::kCutoff},
    {param::vca::level.tag, Kind::kLevel},
    {param::synthesisGlobal::transpose.tag, Kind::kSemitones},
    {param::synthesisGlobal::fine.tag, Kind::kCents},
    {param::synthesisGlobal::portamento.tag, Kind::kGlideTime},
    {param::performanceGlobal::unisonoDetune.tag, Kind::kUnisonSpread},
    {param::delay::timeL.tag, Kind::kDelayTime},
    {param::delay::timeR.tag, Kind::kDelayTime},
    {param::modFx::rate.tag, Kind::kModFxRate},
};

// Null for tags from 2048 up, for positions outside the table and for placeholder rows, so a
// non-null result is a row with a value. Tag 1200, for example, splits into processor 1, module 5,
// parameter 16.
const ParamInfo* rowOf(uint32_t tag) {
    const ProcessorInfo* table = processorInfo(tagProcessor(tag));
    if (!table || tag >= 2048u) return nullptr;
    const ParamInfo* row = table->find(tagModule(tag), tagParam(tag));
    return row && row->type != ParamInfo::kNone ? row : nullptr;
}

// The switch or mode that decides how a parameter is shown.
uint32_t dependencyOf(uint32_t tag) {
    // Meaningful only for LFO rates, delay times and the effect rate. Every other tag falls
    // through to the effect mode, so a new dependent parameter needs its own line here.
    if (tag == param::lfo1::rate.tag) return param::lfo1::tempoSync.tag;
    if (tag == param::lfo2::rate.tag) return param::lfo2::tempoSync.tag;
    if (tag == param::delay::timeL.tag || tag == param::delay::timeR.tag) return param::delay::tempoSync.tag;
    return param::modFx::mode.tag;
}

// The plain value (list index) of the parameter another one depends on.
int32_t dependencyValue(uint32_t tag, const ValueOf& valueOf) {
    const uint32_t other = dependencyOf(tag);
    const ParamInfo* row = rowOf(other);
    // Without a callback the answer is 0, which the callers take as free-running, or as the
    // chorus.
    if (!row || !valueOf) return 0;
    return row->toPlainInt(valueOf(other));
}

// Fixed-point text of x with the given number of decimals, independent of the locale.
std::string fixed(double x, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    std::string s(buffer, result.ptr);
    // A small negative figure can round to zero and keep its sign: -0.04 with one decimal comes
    // out as "-0.0" and is shortened to "0.0".
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1); // no "-0.0"
    return s;
}

// One way of writing a quantity: below `limit` (in the base unit, after
// rounding), as x / `per` with `decimals` decimals and the unit's name.
struct Tier {
    double limit;
    double per;
    int decimals;
    const char* unit;
};

// Three significant figures or so. The tier is chosen by the rounded figure,
// so that "999.6 ms" reads "1.00 s" and reads back as the same text.
template <size_t N>
std::string tiered(double x, const Tier (&tiers)[N]) {
    // Tiers must be in ascending order of limit, because the first that fits wins. 0.35 s is 350
    // ms in each of the first three: too large for the limits 0.01 and 0.1, it fits below 1.0 and
    // reads "350 ms".
    for (const Tier& t : tiers) {
        const double scale = std::pow(10.0, t.decimals);
        const double rounded = std::round(x / t.per * scale) / scale;
        // The address test makes the last tier take whatever is left, even an infinite x, which is
        // not below HUGE_VAL.
        if (rounded * t.per < t.limit || &t == &tiers[N - 1]) return fixed(x / t.per, t.decimals) + t.unit;
    }
    return {};
}

// Limits are in seconds, whatever unit the tier prints. Decimals fall as the figure grows within a
// unit, which keeps about three figures.
constexpr Tier kSecondTiers[] = {
    {0.01, 0.001, 2, " ms"}, {0.1, 0.001, 1, " ms"}, {1.0, 0.001, 0, " ms"}, {10.0, 1.0, 2, " s"}, {HUGE_VAL, 1.0, 1, " s"}};
constexpr Tier kHertzTiers[] = {
    {1.0, 1.0, 3, " Hz"}, {10.0, 1.0, 2, " Hz"}, {100.0, 1.0, 1, " Hz"}, {1000.0, 1.0, 0, " Hz"}, {HUGE_VAL, 1000.0, 2, " kHz"}};

std::string secondsText(double s) { return tiered(s, kSecondTiers); }
std::string hertzText(double f) { return tiered(f, kHertzTiers); }

std::string levelText(double gain) {
    // Gain 0 has no logarithm; the negated test also catches NaN. fromText reads this text back as
    // 0.
    if (!(gain > 0.0)) return "-inf dB";
    return fixed(20.0 * std::log10(gain), 1) + " dB";
}

// A number and what follows it, as typed: "1.2k" gives 1.2 and "k", " -6 dB "
// gives -6 and "db". Units are compared in lower case without spaces.
struct Typed {
    double number = 0.0;
    std::string unit;
};

// Changes ASCII letters only, independent of the locale, and drops spaces and tabs inside the text
// too, so "1 200 Hz" becomes "1200hz".
std::string lowerNoSpaces(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

std::optional<Typed> readNumber(std::string_view text) {
    const std::string s = lowerNoSpaces(text);
    Typed typed;
    size_t start = 0;
    bool negative = false;
    // The sign is taken by hand because from_chars does not accept a leading plus.
    if (start < s.size() && (s[start] == '+' || s[start] == '-')) {
        negative = s[start] == '-';
        ++start;
    }
    // Lets the "-inf dB" of levelText be read back. The other readers refuse the infinite number
    // through their isfinite tests.
    if (s.compare(start, 3, "inf") == 0) {
        typed.number = negative ? -HUGE_VAL : HUGE_VAL;
        typed.unit = s.substr(start + 3);
        return typed;
    }
    // Demanding a digit or point here keeps out "nan" and a second sign, both of which from_chars
    // would accept.
    if (start >= s.size() || !((s[start] >= '0' && s[start] <= '9') || s[start] == '.')) return std::nullopt;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    // The fixed format takes no exponent: "1e3" gives 1 with the unit "e3", which no unit list
    // accepts. "1,5" fails likewise, with ",5" left as its unit.
    const auto result = std::from_chars(first, last, typed.number, std::chars_format::fixed);
    if (result.ec != std::errc{} || !std::isfinite(typed.number)) return std::nullopt;
    if (negative) typed.number = -typed.number;
    typed.unit.assign(result.ptr, last);
    return typed;
}

// The whole remainder must match an entry, so trailing text makes the input invalid. Entries must
// be lower case without spaces, as readNumber delivers units.
bool unitIs(const std::string& unit, std::initializer_list<std::string_view> accepted) {
    return std::find(accepted.begin(), accepted.end(), unit) != accepted.end();
}

// Seconds of a typed time ("350", "350 ms", "1.5 s"); a bare number counts as ms.
std::optional<double> typedSeconds(const Typed& t) {
    if (!std::isfinite(t.number)) return std::nullopt;
    if (unitIs(t.unit, {"", "ms"})) return t.number / 1000.0;
    if (unitIs(t.unit, {"s", "sec"})) return t.number;
    return std::nullopt;
}

// Hertz of a typed frequency ("350", "350 Hz", "1.2k", "1.2 kHz").
std::optional<double> typedHertz(const Typed& t) {
    if (!std::isfinite(t.number)) return std::nullopt;
    if (unitIs(t.unit, {"", "hz"})) return t.number;
    if (unitIs(t.unit, {"k", "khz"})) return t.number * 1000.0;
    return std::nullopt;
}

std::optional<double> typedPlain(const Typed& t, std::initializer_list<std::string_view> units) {
    if (!std::isfinite(t.number) || !unitIs(t.unit, units)) return std::nullopt;
    return t.number;
}

// Index of a note name in a list, compared without spaces and case.
template <size_t N>
std::optional<int> noteIndex(const std::array<std::string_view, N>& names, std::string_view text) {
    const std::string typed = lowerNoSpaces(text);
    for (size_t i = 0; i < N; ++i)
        if (lowerNoSpaces(names[i]) == typed) return static_cast<int>(i);
    return std::nullopt;
}

// The middle of bin i of n on the normalised scale.
double binCentre(int i, int n) { return (static_cast<double>(i) + 0.5) / static_cast<double>(n); }

// Inverse of the envelope law; times below the shortest give 0.
double envelopeNormalized(double seconds, double shortest) {
    // For 350 ms of attack, (0.35 - 0.0001) / 15 is about 0.0233, whose fourth root is about
    // 0.391. Times beyond the law's longest give more than 1, which fromText limits.
    const double x = (seconds - shortest) / 15.0;
    return x > 0.0 ? std::sqrt(std::sqrt(x)) : 0.0;
}

// Plain value of a float row, in double precision.
double plainOf(const ParamInfo& row, double v) {
    return static_cast<double>(row.min.f) + static_cast<double>(row.max.f - row.min.f) * v;
}
// Inverse of plainOf, for float rows whose max differs from min.
double normalizedOfPlain(const ParamInfo& row, double plain) {
    return (plain - static_cast<double>(row.min.f)) / static_cast<double>(row.max.f - row.min.f);
}

} // namespace

Kind kindOf(uint32_t tag) {
    const ParamInfo* row = rowOf(tag);
    if (!row) return Kind::kNone;
    // The list is searched before the type is considered, which is how a discrete row can get a
    // unit.
    for (const TagKind& k : kKinds)
        if (k.tag == tag) return k.kind;
    return row->type == ParamInfo::kFloat ? Kind::kPercent : Kind::kNone;
}

std::optional<std::string> toText(uint32_t tag, double normalized, const ValueOf& valueOf) {
    const Kind kind = kindOf(tag);
    if (kind == Kind::kNone) return std::nullopt;
    // The dereference relies on kindOf, which answers kNone whenever rowOf finds no row.
    const ParamInfo& row = *rowOf(tag);
    // NaN is replaced first because clamp would pass it through, and the bin and tier choices
    // below need a real number.
    const double v = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    const float vf = static_cast<float>(v);
    switch (kind) {
    case Kind::kPercent: return fixed(v * 100.0, 0) + " %";
    case Kind::kCutoff: return hertzText(law::cutoffHertz(v));
    case Kind::kAttackTime: return secondsText(law::envelopeSeconds(v, law::kAttackShortestSeconds));
    case Kind::kDecayTime: return secondsText(law::envelopeSeconds(v, law::kDecayShortestSeconds));
    case Kind::kGlideTime: return secondsText(static_cast<double>(law::portamentoSeconds(vf)));
    case Kind::kLfoRate:
        // The law limits its index to the list: at 1.0 the product is 11, cut to 10, which shows
        // "1/16T".
        if (dependencyValue(tag, valueOf) != 0) return std::string(kLfoNoteNames[static_cast<size_t>(law::lfoSyncIndex(vf))]);
        return hertzText(law::lfoHertz(v));
    case Kind::kModFxRate:
        // Mode 1 selects the phaser law; any other mode shows the chorus rate. fromText must make
        // the same choice.
        return hertzText(static_cast<double>(dependencyValue(tag, valueOf) == 1 ? law::phaserHertz(vf)
                                                                                 : law::chorusHertz(vf)));
    case Kind::kDelayTime:
        if (dependencyValue(tag, valueOf) != 0) return std::string(kDelayNoteNames[static_cast<size_t>(law::delayNoteIndex(vf))]);
        return secondsText(law::delaySeconds(vf));
    case Kind::kLevel: return levelText(static_cast<double>(law::levelGain(vf)));
    case Kind::kCents: return fixed(plainOf(row, v), 1) + " ct";
    case Kind::kUnisonSpread: return fixed(static_cast<double>(law::unisonSpreadCents(vf)), 1) + " ct";
    case Kind::kSemitones: return std::to_string(row.toPlainInt(v)) + " st";
    case Kind::kNone: break;
    }
    return std::nullopt;
}

std::optional<double> fromText(uint32_t tag, std::string_view text, const ValueOf& valueOf) {
    const Kind kind = kindOf(tag);
    if (kind == Kind::kNone) return std::nullopt;
    const ParamInfo& row = *rowOf(tag);

    // Synced rates and times are note names.
    if ((kind == Kind::kLfoRate || kind == Kind::kDelayTime) && dependencyValue(tag, valueOf) != 0) {
        if (kind == Kind::kLfoRate) {
            // The bin's middle keeps clear of rounding at the edges: "1/8T" is entry 8, giving 8.5
            // / 11, about 0.773, which lfoSyncIndex turns back into 8.
            if (auto i = noteIndex(kLfoNoteNames, text)) return binCentre(*i, law::kLfoSyncSteps);
        } else if (auto i = noteIndex(kDelayNoteNames, text)) {
            return binCentre(*i, law::kDelaySyncSteps);
        }
        // While synced, a plain time or rate such as "350 ms" is refused, not converted to the
        // nearest note.
        return std::nullopt;
    }

    const std::optional<Typed> typed = readNumber(text);
    if (!typed) return std::nullopt;
    // Stays empty when a case rejects the unit, which the end of the function turns into no
    // answer.
    std::optional<double> v;
    switch (kind) {
    case Kind::kPercent:
        if (auto p = typedPlain(*typed, {"", "%"})) v = *p / 100.0;
        break;
    case Kind::kCutoff:
        // Inverse of cutoffHertz: 1760 Hz is 5 octaves above 55, so 5 / 8 + 0.125 gives 0.75. Zero
        // and negative frequencies have no logarithm and go to the bottom.
        if (auto f = typedHertz(*typed))
            v = *f > 0.0 ? std::log2(*f / static_cast<double>(law::kCutoffBaseHertz)) /
                                   static_cast<double>(law::kCutoffOctaves) +
                               static_cast<double>(law::kCutoffControlOffset)
                         : 0.0;
        break;
    case Kind::kAttackTime:
        if (auto s = typedSeconds(*typed)) v = envelopeNormalized(*s, law::kAttackShortestSeconds);
        break;
    case Kind::kDecayTime:
        if (auto s = typedSeconds(*typed)) v = envelopeNormalized(*s, law::kDecayShortestSeconds);
        break;
    case Kind::kGlideTime:
        if (auto s = typedSeconds(*typed)) v = std::cbrt(std::max(*s, 0.0));
        break;
    case Kind::kLfoRate:
        // Rates below the slowest would put a negative number under the root, so they are raised
        // to give 0.
        if (auto f = typedHertz(*typed))
            v = std::sqrt(std::max(*f - law::kLfoSlowestHertz, 0.0) / (law::kLfoFastestHertz - law::kLfoSlowestHertz));
        break;
    case Kind::kModFxRate:
        if (auto f = typedHertz(*typed)) {
            // Offset and span are taken from the law at 0 and 1, so they follow its constants. For
            // the phaser, 0.51 Hz gives the cube root of 0.5 / 4, which is 0.5.
            if (dependencyValue(tag, valueOf) == 1)
                v = std::cbrt(std::max(*f - static_cast<double>(law::phaserHertz(0.0f)), 0.0) /
                              static_cast<double>(law::phaserHertz(1.0f) - law::phaserHertz(0.0f)));
            else
                v = (*f - static_cast<double>(law::chorusHertz(0.0f))) /
                    static_cast<double>(law::chorusHertz(1.0f) - law::chorusHertz(0.0f));
        }
        break;
    case Kind::kDelayTime:
        if (auto s = typedSeconds(*typed)) v = *s / law::delaySeconds(1.0f);
        break;
    case Kind::kLevel:
        // Decibels become a gain, and the root undoes the square law: -6 dB is a gain of about
        // 0.501 and a value of about 0.708. typedPlain refuses infinities, so "-inf" needs the
        // second branch; "+inf" is refused by both.
        if (auto db = typedPlain(*typed, {"", "db"}))
            v = std::sqrt(std::pow(10.0, *db / 20.0) / static_cast<double>(law::levelGain(1.0f)));
        else if (typed->number == -HUGE_VAL && unitIs(typed->unit, {"", "db"}))
            v = 0.0;
        break;
    case Kind::kCents:
        if (auto c = typedPlain(*typed, {"", "ct", "cent", "cents"})) v = normalizedOfPlain(row, *c);
        break;
    case Kind::kUnisonSpread:
        if (auto c = typedPlain(*typed, {"", "ct", "cent", "cents"}))
            v = *c / static_cast<double>(law::unisonSpreadCents(1.0f));
        break;
    case Kind::kSemitones:
        // Rounded to whole semitones before scaling, so "2.6 st" counts as 3.
        if (auto n = typedPlain(*typed, {"", "st", "semi", "semis", "semitone", "semitones"}))
            v = (std::round(*n) - row.min.i) / static_cast<double>(row.max.i - row.min.i);
        break;
    case Kind::kNone: break;
    }
    // NaN must go before the clamp, which would return it unchanged. Numbers out of range are not
    // refused but moved to the nearer end.
    if (!v || std::isnan(*v)) return std::nullopt;
    return std::clamp(*v, 0.0, 1.0);
}

} // namespace Steinberg::Vst::AmbrelSynth::display
