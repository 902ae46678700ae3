/*
 * Gives plug-ins the host's name, copied with its terminating zero; the compile-time check keeps
 * it within String128.
 */
#include "HostContext.h"

namespace ambrel::host {

Steinberg::tresult PLUGIN_API HostContext::getName(Steinberg::Vst::String128 name)
{
    static constexpr char16_t kName[] = u"Ambrel host";
    static_assert(sizeof(kName) / sizeof(kName[0]) <= 128);
    for (std::size_t i = 0; i < sizeof(kName) / sizeof(kName[0]); ++i)
        name[i] = kName[i];
    return Steinberg::kResultOk;
}

} // namespace ambrel::host
