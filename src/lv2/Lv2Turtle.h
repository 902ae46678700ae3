#pragma once

// The bundle's Turtle, written from the parameter tables and the preset
// sources at build time: manifest.ttl, the plug-in's description and its
// factory presets.

#include <string>
#include <vector>

namespace ambrel::presets {
struct Preset;
}

namespace ambrel::lv2 {

inline constexpr const char* kPluginTtl = "ambrel_synth.ttl";
inline constexpr const char* kPresetsTtl = "presets.ttl";

struct TurtleOptions {
    bool withUi = true;      // the bundle carries the X11 UI
    int minorVersion = 0;    // lv2:minorVersion and lv2:microVersion
    int microVersion = 0;
};

std::string manifestTtl(const TurtleOptions& options, const std::vector<presets::Preset>& presets);
std::string pluginTtl(const TurtleOptions& options);
std::string presetsTtl(const std::vector<presets::Preset>& presets);

// A preset's URI: the preset prefix and its name, percent-encoded.
std::string presetUri(const std::string& name);
// A float as the shortest Turtle number that reads back as the same float.
std::string turtleNumber(float value);

} // namespace ambrel::lv2
