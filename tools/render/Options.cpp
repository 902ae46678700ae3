/*
 * Turns the command line into an Options value and writes the help text. parseOptions walks the
 * arguments once, from left to right; small lambdas fetch the value of the current option and
 * advance the index when that value is a separate argument. Numbers are checked against the limits
 * in Options.h as they are read, while rules that involve several options wait until the loop is
 * done. Any mistake leaves as a ToolError, so a caller gets a complete Options or none.
 */
#include "Options.h"

#include "ToolError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace ambrel::render {

namespace {

// Accepts text that is a decimal integer from end to end. from_chars skips no blanks, takes no
// leading '+' and stops at the first character that does not fit, so " 512" fails at once and
// "512x" fails because end is short of the text's end. A number too big for int32 comes back as an
// error code, not as a wrapped value.
std::int32_t parseInteger(std::string_view option, std::string_view text, std::int32_t min, std::int32_t max)
{
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        throw ToolError(std::string(option) + " takes a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ", not \"" + std::string(text) + "\"");
    }
    return value;
}

double parseNumber(std::string_view option, std::string_view text, double min, double max)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan". The isfinite test is needed for the latter: NaN
    // compares false with both bounds and would otherwise pass the range check.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < min || value > max) {
        char range[64];
        // %g prints the limits without trailing zeros, so the tempo range reads "10 to 999".
        std::snprintf(range, sizeof range, "%g to %g", min, max);
        throw ToolError(std::string(option) + " takes a number from " + range + ", not \"" + std::string(text) +
                        "\"");
    }
    return value;
}

} // namespace

Options parseOptions(int argc, const char* const* argv)
{
    Options options;
    bool haveOutput = false;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        // Empty optional and empty string differ here: "--rate" has no inline value and looks at
        // the next argument, "--rate=" has one that is empty and is refused as a number.
        std::optional<std::string_view> inlineValue;
        if (arg.starts_with("--")) {
            // The split is at the first '=', so "--set=VCF/Cutoff=0.4" gives the name "--set" and
            // the value "VCF/Cutoff=0.4". Short options are not split: "-o=x.wav" keeps its full
            // text as the name and ends up as an unknown option.
            if (const auto equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                inlineValue = arg.substr(equals + 1);
            }
        }
        // Fetches the current option's value. Without an inline one it moves i on to the next
        // argument, so it must be called once per option; a second call would swallow the argument
        // after that. The next argument is taken as it stands, even with a leading '-', so "--tail
        // -1" is reported as out of range and not as an unknown option.
        const auto value = [&]() -> std::string_view {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw ToolError(std::string(name) + " needs a value");
            return argv[++i];
        };
        // An empty path is refused here because Options uses an empty pluginPath to mean that the
        // default places are searched.
        const auto path = [&]() -> std::filesystem::path {
            const std::string_view text = value();
            if (text.empty())
                throw ToolError(std::string(name) + " needs a file name");
            return std::filesystem::path(text);
        };
        // Without this, "--help=yes" would be accepted and its value silently dropped.
        const auto flagOnly = [&] {
            if (inlineValue)
                throw ToolError(std::string(name) + " takes no value");
        };

        if (name == "--help" || name == "-h") {
            flagOnly();
            options.help = true;
        } else if (name == "--version") {
            flagOnly();
            options.version = true;
        } else if (name == "-o" || name == "--output") {
            options.output = path();
            haveOutput = true;
        } else if (name == "--plugin-path") {
            options.pluginPath = path();
        } else if (name == "--class") {
            options.className = std::string(value());
        } else if (name == "--midi") {
            options.midiFile = path();
        } else if (name == "--rate") {
            options.sampleRate = parseInteger(name, value(), kMinSampleRate, kMaxSampleRate);
        } else if (name == "--block") {
            options.blockSize = parseInteger(name, value(), 1, kMaxBlockSize);
        } else if (name == "--tempo") {
            // Left unset when the option is absent, which lets later code tell a chosen tempo from
            // a default.
            options.tempo = parseNumber(name, value(), kMinTempo, kMaxTempo);
        } else if (name == "--set") {
            // Settings add up in the order given, whereas a repeated single-value option keeps its
            // last value. The MODULE/NAME=VALUE text is stored unparsed.
            options.settings.emplace_back(value());
        } else if (name == "--preset") {
            const std::string_view text = value();
            if (text.empty())
                throw ToolError("--preset needs a preset name or file");
            // Kept as a string and not as a path, since it may be a preset's name as well as a
            // file.
            options.preset = std::string(text);
        } else if (name == "--list-presets") {
            flagOnly();
            options.listPresets = true;
        } else if (name == "--load-state") {
            options.loadState = path();
        } else if (name == "--save-state") {
            options.saveState = path();
        } else if (name == "--tail") {
            // Zero is allowed and asks for no tail at all.
            options.tailSeconds = parseNumber(name, value(), 0.0, kMaxTailSeconds);
        } else if (arg.starts_with("-") && arg.size() > 1) {
            throw ToolError("unknown option " + std::string(name) + " (see --help)");
        } else {
            throw ToolError("unexpected argument \"" + std::string(arg) + "\" (see --help)");
        }
    }

    // Checked after the loop because the options may come in any order; --help, --version and
    // --list-presets are complete without an output file.
    if (!options.help && !options.version && !options.listPresets && !haveOutput)
        throw ToolError("no output file given (-o FILE; see --help)");
    if (options.preset && options.loadState)
        throw ToolError("--preset and --load-state both give the whole state; use one");
    return options;
}

// Builds the help text. The ranges and defaults in it are typed by hand, so a change to a limit or
// default in Options.h, or to the demo's tempo, has to be repeated here.
std::string usageText(const std::vector<std::filesystem::path>& pluginSearch)
{
    std::string text;
    text += "Usage: ambrel-render -o OUT.wav [options]\n";
    text += "\n";
    text += "Renders the built-in demo phrase or a Standard MIDI File through the plug-in\n";
    text += "into a 32-bit float stereo WAV file.\n";
    text += "\n";
    text += "Options:\n";
    text += "  -o, --output FILE       the WAV file to write (required)\n";
    text += "  --plugin-path PATH      bundle folder or module to load; without it, the\n";
    text += "                          first of these that exists:\n";
    // One line per place, in search order and indented to the description column; an empty list
    // adds nothing.
    for (const std::filesystem::path& candidate : pluginSearch)
        text += "                            " + candidate.string() + "\n";
    text += "  --class NAME            audio module class (default: \"Ambrel Synth no UI\")\n";
    text += "  --midi FILE             render this Standard MIDI File (format 0 or 1)\n";
    text += "                          instead of the demo phrase\n";
    text += "  --rate HZ               sample rate, 8000 to 384000 (default: 48000)\n";
    text += "  --block N               frames per process call, 1 to 8192 (default: 512)\n";
    text += "  --tempo BPM             tempo, 10 to 999, of the demo (default: 128); for a MIDI\n";
    text += "                          file only used when it has no tempo event (default: 120)\n";
    text += "  --set MODULE/NAME=VALUE set a parameter before rendering, e.g.\n";
    text += "                          --set \"VCF/Cutoff=0.4\" --set \"VCF/Type=T-Ladder\";\n";
    text += "                          VALUE is a plain value in the parameter's range or,\n";
    text += "                          for list parameters, one of its labels (repeatable)\n";
    text += "  --preset NAME|FILE      start from this preset: a factory preset's name (see\n";
    text += "                          --list-presets) or a .vstpreset file; --set applies after it\n";
    text += "  --list-presets          print the factory presets by category and exit\n";
    text += "  --load-state FILE       restore this component state before rendering\n";
    text += "  --save-state FILE       write the component state after rendering\n";
    text += "  --tail SECONDS          render this long after the last note (default: 1.5)\n";
    text += "  --version               print the version and exit\n";
    text += "  -h, --help              show this help\n";
    text += "\n";
    text += "Exit status: 0 on success, 2 for bad input (options, files, names, values),\n";
    text += "1 when rendering fails. No output file is left behind on failure.\n";
    return text;
}

} // namespace ambrel::render
