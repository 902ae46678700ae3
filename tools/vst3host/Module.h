#pragma once

#include "HostContext.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::host {

// One class the factory offers.
struct ClassInfo {
    Steinberg::FUID cid;
    std::string category;      // "Audio Module Class", "Component Controller Class", ...
    std::string name;
    std::string subCategories; // "Instrument|Synth"; empty without IPluginFactory2
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    Steinberg::int32 cardinality = 0;
    Steinberg::uint32 classFlags = 0;
};

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    Steinberg::int32 flags = 0;
};

// A loaded VST 3 module: the shared library, its entry and exit functions and
// its class factory. Loading calls ModuleEntry and GetPluginFactory and hands
// the factory a host context when it offers IPluginFactory3; destruction releases
// the factory, calls ModuleExit and unloads the library. Plug-in objects keep the
// module alive through a shared_ptr, so it is unloaded only after the last one.
class Module {
public:
    // path is a bundle folder ("NAME.vst3", whose library is
    // Contents/x86_64-linux/NAME.so) or the path of the shared library itself.
    // On failure answers nullptr and sets error to one line saying why.
    static std::shared_ptr<Module> load(const std::filesystem::path& path, std::string& error);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::filesystem::path& libraryPath() const { return libraryPath_; }
    Steinberg::IPluginFactory& factory() const { return *factory_; }
    HostContext& hostContext() const { return *hostContext_; }
    FactoryInfo factoryInfo() const;
    // Every class of the factory, in factory order (read once at load).
    const std::vector<ClassInfo>& classes() const { return classes_; }
    // The first class with this name and category, or nullptr.
    const ClassInfo* findClass(std::string_view name, std::string_view category) const;

    // The library inside a bundle folder; an empty path and an error when the
    // folder is not a bundle. A path that is not a folder is returned as it is.
    static std::filesystem::path libraryPathFor(const std::filesystem::path& path, std::string& error);

private:
    Module() = default;
    void readClasses();

    using ExitFunction = bool (*)();

    std::filesystem::path libraryPath_;
    void* handle_ = nullptr;
    ExitFunction exit_ = nullptr;
    bool entered_ = false;
    std::unique_ptr<HostContext> hostContext_ = std::make_unique<HostContext>();
    Steinberg::IPtr<Steinberg::IPluginFactory> factory_;
    std::vector<ClassInfo> classes_;
};

} // namespace ambrel::host
