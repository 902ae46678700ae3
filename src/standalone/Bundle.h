#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::standalone {

// Where the application looks for the plug-in's bundle, whose
// Contents/Resources hold the editor's description, font, shaders and
// textures and the factory presets, in order: the installed bundle at the
// place the build's install layout gives it relative to the program
// (../lib/vst3 beside bin/ in the system layout, ~/.vst3 beside ~/.local/bin
// in the user one); the build tree's bundle when the program runs from the
// build tree; then ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3.
std::vector<std::filesystem::path> bundleCandidates(const std::filesystem::path& executable);

// The first candidate that has a Contents/Resources folder.
std::optional<std::filesystem::path> findBundle(const std::filesystem::path& executable);

// This program's own file (/proc/self/exe).
std::filesystem::path ownExecutable();

// The component state of --preset: a factory preset of the bundle by name,
// or a preset file when the text ends in ".vstpreset" or holds a '/'. The
// file is checked in full. None with a one-line reason.
std::optional<std::vector<std::uint8_t>> presetState(const std::string& preset,
                                                     const std::optional<std::filesystem::path>& bundle,
                                                     std::string& why);

} // namespace ambrel::standalone
