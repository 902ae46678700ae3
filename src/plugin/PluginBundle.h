#pragma once

#include <optional>
#include <string>

namespace Steinberg::Vst::AmbrelSynth {

// The bundle folder of a module path: the path cut at its last '/' three
// times (the module's name, the architecture folder, "Contents"). Empty when
// any cut finds no '/'.
std::optional<std::string> bundleFromModulePath(const std::string& modulePath);

// The plug-in's own bundle folder, found from the file that holds this code.
// On failure "Could not determine bundle location.\n" goes to standard output.
std::optional<std::string> GetPluginBundle();

// "<bundle>/Contents/Resources" of the plug-in's own bundle.
std::optional<std::string> GetPluginResourcesDirectory();

} // namespace Steinberg::Vst::AmbrelSynth
