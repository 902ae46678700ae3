// The module's exported entry points: the only symbols the bundle exports.

#include "plugin/PluginFactory.h"

namespace {
bool InitModule() { return true; }
bool DeinitModule() { return true; }
// Counts entries against exits, so only the first entry runs InitModule and only the last matching
// exit runs DeinitModule. An exit at count 0 returns false and leaves the count alone.
int moduleUsers = 0;
} // namespace

#define AMBREL_EXPORT extern "C" __attribute__((visibility("default")))

AMBREL_EXPORT bool ModuleEntry(void*) {
    if (++moduleUsers > 1) return true;
    return InitModule();
}

AMBREL_EXPORT bool ModuleExit() {
    if (moduleUsers == 0) return false;
    if (--moduleUsers > 0) return true;
    return DeinitModule();
}

AMBREL_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    return Steinberg::Vst::AmbrelSynth::getPluginFactory();
}
