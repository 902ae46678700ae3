#pragma once

// Parameter values as text in their own units, and back: the one place that
// turns a normalised value into "1.76 kHz", "350 ms", "-6.0 dB", "50 %",
// "-5.0 ct" or "1/8T", and such text (with or without its unit) into a
// normalised value. The host's displays (the controller's string
// conversions) and the editor's readouts both go through here.
//
// Lists keep their labels: for stepped parameters with labels, and for tags
// that are no parameter, both directions answer nothing and the caller keeps
// its own text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Steinberg::Vst::AmbrelSynth::display {

// The unit a parameter is shown in.
enum class Kind {
    kNone,          // no display of its own (lists, unknown tags)
    kPercent,       // depths, amounts, mixes: 0 .. 100 %
    kCutoff,        // Hz / kHz, the nominal cutoff frequency
    kAttackTime,    // ms / s, the attack law
    kDecayTime,     // ms / s, the decay and release law
    kGlideTime,     // ms / s, the portamento time constant
    kLfoRate,       // Hz, or a note length while the LFO is synced
    kModFxRate,     // Hz of the chorus or of the phaser, by "Mod FX" "Mode"
    kDelayTime,     // ms / s, or a note value while the delay is synced
    kLevel,         // dB of the output gain
    kCents,         // ct, plain value in cents
    kUnisonSpread,  // ct, the unison spread
    kSemitones,     // st, plain value in semitones
};

Kind kindOf(uint32_t tag);

// The normalised value of another parameter (tempo sync, effect mode), which
// some displays depend on. Without one, those parameters count as at 0.
using ValueOf = std::function<double(uint32_t tag)>;

// The text of a normalised value, or nothing when the parameter has no display
// of its own.
std::optional<std::string> toText(uint32_t tag, double normalized, const ValueOf& valueOf = {});

// The normalised value of a text, limited to the parameter's range; nothing
// when the text is not a value of this parameter or the parameter has no
// display of its own. Units may be left out (times then count as ms, rates
// and cutoff as Hz, levels as dB); "k" multiplies by 1000 ("1.2k").
std::optional<double> fromText(uint32_t tag, std::string_view text, const ValueOf& valueOf = {});

} // namespace Steinberg::Vst::AmbrelSynth::display
