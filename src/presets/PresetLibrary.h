#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ambrel::presets {

// The class IDs, as preset files write them, of this plug-in's two audio
// components: "Ambrel Synth" and "Ambrel Synth no UI". Both keep the same
// component state, so a preset of either loads into either.
const std::vector<std::string>& ownClassIds();

// The component state of a .vstpreset file of this plug-in, checked in full
// before anything uses it: the file's structure, a class ID of this plug-in
// and a component state laid out exactly as the component writes it, every
// value in range. None for anything else, with a one-line reason in `why`.
std::optional<std::vector<std::uint8_t>> presetComponentState(std::span<const std::uint8_t> fileBytes,
                                                             std::string& why);

struct PresetFileEntry {
    std::string category;
    std::string name;
    std::filesystem::path path;
};

// The presets under a preset folder laid out as <category>/<name>.vstpreset,
// by category, then name. A missing folder lists none.
std::vector<PresetFileEntry> listPresetFolder(const std::filesystem::path& folder);

// Where a bundle keeps its factory presets: <bundle>/Contents/Resources/Presets.
// The path may name the bundle folder or the module inside it.
std::filesystem::path bundlePresetFolder(const std::filesystem::path& pluginPath);

// The per-user preset folder of one of this plug-in's classes:
// <home>/.vst3/presets/<vendor>/<class name>, laid out as the bundle's folder
// (<category>/<name>.vstpreset). Empty without a home folder.
std::filesystem::path userPresetFolder(const std::filesystem::path& home, const std::string& className);

} // namespace ambrel::presets
