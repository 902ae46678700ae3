#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::render {

struct Options {
    std::filesystem::path pluginPath; // empty: search the default places (BundleSearch.h)
    std::string className = "Ambrel Synth no UI";
    std::optional<std::filesystem::path> midiFile; // none: the demo phrase
    std::filesystem::path output;
    std::int32_t sampleRate = 48000;
    std::int32_t blockSize = 512;
    std::optional<double> tempo;
    std::vector<std::string> settings; // "MODULE/NAME=VALUE", in command-line order
    std::optional<std::string> preset; // a factory preset's name or a .vstpreset file
    std::optional<std::filesystem::path> loadState;
    std::optional<std::filesystem::path> saveState;
    double tailSeconds = 1.5;
    bool listPresets = false;
    bool help = false;
    bool version = false;
};

inline constexpr std::int32_t kMinSampleRate = 8000;
inline constexpr std::int32_t kMaxSampleRate = 384000;
inline constexpr std::int32_t kMaxBlockSize = 8192;
inline constexpr double kMinTempo = 10.0;
inline constexpr double kMaxTempo = 999.0;
inline constexpr double kMaxTailSeconds = 600.0;

// Parses the command line (argv[0] is skipped). Options take their value as the
// next argument or after '=' ("--rate 44100", "--rate=44100"). Throws ToolError
// for unknown options, missing or malformed values and a missing -o; --help,
// --version and --list-presets skip the checks.
Options parseOptions(int argc, const char* const* argv);

// The text of --help; pluginSearch lists the places searched without --plugin-path.
std::string usageText(const std::vector<std::filesystem::path>& pluginSearch);

} // namespace ambrel::render
