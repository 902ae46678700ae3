#pragma once

#include <public.sdk/source/vst/hosting/hostclasses.h>

namespace ambrel::host {

// The host application object handed to the factory, the component and the
// controller. It creates host messages and attribute lists for them. Its
// reference count is not used (addRef and release are no-ops): the owner keeps
// it alive for as long as any plug-in object may hold it.
class HostContext final : public Steinberg::Vst::HostApplication {
public:
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
};

} // namespace ambrel::host
