/*
 * Finds where the plug-in is installed by asking the dynamic loader which file holds this code.
 * GetPluginResourcesDirectory builds on that result and passes an empty one through.
 */
#include "plugin/PluginBundle.h"

#include <cstdio>
#include <dlfcn.h>

namespace Steinberg::Vst::AmbrelSynth {

std::optional<std::string> bundleFromModulePath(const std::string& modulePath) {
    std::string path = modulePath;
    // "/a/X.vst3/Contents/arch/X.so" loses "/X.so", "/arch" and "/Contents" in turn, which leaves
    // "/a/X.vst3".
    for (int cut = 0; cut < 3; ++cut) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return std::nullopt;
        path.erase(slash);
    }
    return path;
}

std::optional<std::string> GetPluginBundle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetPluginBundle), &info) == 0 || !info.dli_fname) return std::nullopt;
    auto bundle = bundleFromModulePath(info.dli_fname);
    if (!bundle) {
        std::fputs("Could not determine bundle location.\n", stdout);
        std::fflush(stdout);
    }
    return bundle;
}

std::optional<std::string> GetPluginResourcesDirectory() {
    auto bundle = GetPluginBundle();
    if (!bundle) return std::nullopt;
    return *bundle + "/Contents/Resources";
}

} // namespace Steinberg::Vst::AmbrelSynth
