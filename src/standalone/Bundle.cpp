/*
 * Locates the plug-in's bundle on disk and turns a preset argument into a component state.
 * ownExecutable gives the path from which bundleCandidates derives its first guesses, findBundle
 * picks the first candidate with a resources folder, and presetState uses that bundle to look up
 * factory presets by name. A preset given as a file needs no bundle, and both kinds go through the
 * same reading and checking.
 */
#include "Bundle.h"

#include "SoundStore.h"

#include "PresetLibrary.h"

#include <algorithm>
#include <cstdlib>

#ifndef AMBREL_BUNDLE_FROM_BIN
#error "AMBREL_BUNDLE_FROM_BIN must give the installed bundle relative to the installed program's folder"
#endif
#ifndef AMBREL_BUILD_TREE_BIN
#error "AMBREL_BUILD_TREE_BIN must name the folder of the program in the build tree"
#endif
#ifndef AMBREL_BUILD_TREE_BUNDLE
#error "AMBREL_BUILD_TREE_BUNDLE must name the bundle of the build tree"
#endif

namespace ambrel::standalone {

namespace fs = std::filesystem;

namespace {
constexpr const char* kBundleName = "Ambrel Synth.vst3";
}

fs::path ownExecutable()
{
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    // An empty path has no parent folder, so bundleCandidates then leaves out the places relative
    // to the program.
    return ec ? fs::path() : path;
}

std::vector<fs::path> bundleCandidates(const fs::path& executable)
{
    std::vector<fs::path> candidates;
    const fs::path folder = executable.parent_path();
    if (!folder.empty()) {
        // Resolves ".." in the text alone, without touching the disk, so the folder need not
        // exist.
        candidates.push_back((folder / AMBREL_BUNDLE_FROM_BIN).lexically_normal());
        std::error_code ec;
        // Compares the folders themselves, not their spelling, so a path through a symbolic link
        // matches too. If either is missing the answer is false and the candidate is left out.
        if (fs::equivalent(folder, AMBREL_BUILD_TREE_BIN, ec))
            candidates.push_back(AMBREL_BUILD_TREE_BUNDLE);
    }
    // An empty or relative HOME is ignored, since it would make the search depend on the current
    // directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        candidates.push_back(fs::path(home) / ".vst3" / kBundleName);
    candidates.push_back(fs::path("/usr/local/lib/vst3") / kBundleName);
    candidates.push_back(fs::path("/usr/lib/vst3") / kBundleName);
    return candidates;
}

std::optional<fs::path> findBundle(const fs::path& executable)
{
    for (const fs::path& candidate : bundleCandidates(executable)) {
        std::error_code ec;
        if (fs::is_directory(candidate / "Contents" / "Resources", ec))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> presetState(const std::string& preset, const std::optional<fs::path>& bundle,
                                                     std::string& why)
{
    fs::path file = preset;
    // "Pad" is looked up as a factory name, while "Pad.vstpreset" and "./Pad" are taken as files.
    if (!preset.ends_with(".vstpreset") && preset.find('/') == std::string::npos) {
        if (!bundle) {
            why = "no factory presets: the plug-in's bundle was not found";
            return std::nullopt;
        }
        const std::vector<presets::PresetFileEntry> all =
            presets::listPresetFolder(presets::bundlePresetFolder(*bundle));
        // The match is exact and case-sensitive. If two categories hold the same name, the first
        // category in sorted order wins.
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const presets::PresetFileEntry& e) { return e.name == preset; });
        if (found == all.end()) {
            why = "unknown preset \"" + preset + "\" (see --list-presets)";
            return std::nullopt;
        }
        file = found->path;
    }
    // Filled by whichever step fails, reading the file or checking its contents, and then joined
    // to the file's path in the final message.
    std::string reason;
    std::optional<std::vector<std::uint8_t>> bytes = readSmallFile(file, reason);
    std::optional<std::vector<std::uint8_t>> state;
    if (bytes)
        state = presets::presetComponentState(*bytes, reason);
    if (!state)
        why = "cannot use preset file \"" + file.string() + "\": " + reason;
    return state;
}

} // namespace ambrel::standalone
