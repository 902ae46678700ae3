#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {

// The module's class factory: the factory information and the registered
// classes with their creation functions.
class PluginFactory : public IPluginFactory3 {
public:
    using CreateFunction = FUnknown* (*)(void* context);

    explicit PluginFactory(const PFactoryInfo& info);
    virtual ~PluginFactory();

    void registerClass(const PClassInfo2& info, CreateFunction create);

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
    tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    uint32 PLUGIN_API release() SMTG_OVERRIDE;

private:
    struct Entry {
        PClassInfo2 info;
        CreateFunction create;
    };
    PFactoryInfo factoryInfo;
    std::vector<Entry> classes;
    std::atomic<uint32> refCount{1};
};

// The process-wide factory: built with its four classes on the first call;
// every call returns it with one more reference.
IPluginFactory* getPluginFactory();

} // namespace Steinberg::Vst::AmbrelSynth
