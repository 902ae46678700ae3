/*
 * Finds, loads and starts a VST 3 library and copies out what its factory describes. load()
 * resolves the path, opens the library, looks up three exported functions, enters the module, then
 * takes the factory and reads its classes. The Module object exists before the library is opened,
 * so each later failure returns through the destructor, which undoes only the steps already taken.
 */
#include "Module.h"

#include "Strings.h"

#include <dlfcn.h>

#include <system_error>

namespace ambrel::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kArchitectureFolder = "x86_64-linux";

std::string quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

} // namespace

fs::path Module::libraryPathFor(const fs::path& path, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = "no such file or directory: " + quoted(path);
        return {};
    }
    if (!fs::is_directory(status))
        return path;

    // A trailing slash leaves an empty file name, so "Foo.vst3/" is reduced to "Foo.vst3" before
    // the extension is checked.
    fs::path bundle = path.lexically_normal();
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    if (bundle.extension() != ".vst3") {
        error = "not a VST 3 bundle (expected a folder named NAME.vst3): " + quoted(path);
        return {};
    }
    // Only the last extension is removed: My.Synth.vst3 has the stem My.Synth, and += appends .so
    // to it without a separator, giving My.Synth.so.
    fs::path library = bundle / "Contents" / kArchitectureFolder / bundle.stem();
    library += ".so";
    if (!fs::is_regular_file(library, ec)) {
        error = "not a VST 3 bundle (no Contents/" + std::string(kArchitectureFolder) + "/" +
                bundle.stem().string() + ".so): " + quoted(path);
        return {};
    }
    return library;
}

std::shared_ptr<Module> Module::load(const fs::path& path, std::string& error)
{
    fs::path library = libraryPathFor(path, error);
    if (library.empty())
        return nullptr;

    std::shared_ptr<Module> module(new Module());
    module->libraryPath_ = library;
    // A path without a slash would make dlopen search the library path instead.
    const fs::path openPath = library.has_parent_path() ? library : fs::path(".") / library;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call, and
    // RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded afterwards.
    module->handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + quoted(library) + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }

    using EntryFunction = bool (*)(void*);
    using FactoryFunction = Steinberg::IPluginFactory* (*)();
    void* entrySymbol = dlsym(module->handle_, "ModuleEntry");
    void* exitSymbol = dlsym(module->handle_, "ModuleExit");
    void* factorySymbol = dlsym(module->handle_, "GetPluginFactory");
    std::string missing;
    for (const auto& [symbol, name] : {std::pair{factorySymbol, "GetPluginFactory"},
                                       std::pair{entrySymbol, "ModuleEntry"},
                                       std::pair{exitSymbol, "ModuleExit"}}) {
        if (symbol == nullptr)
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (!missing.empty()) {
        error = "not a VST 3 module (does not export " + missing + "): " + quoted(library);
        return nullptr;
    }

    // POSIX guarantees that object and function pointers convert both ways.
    const auto entry = reinterpret_cast<EntryFunction>(entrySymbol);
    module->exit_ = reinterpret_cast<ExitFunction>(exitSymbol);
    const auto getFactory = reinterpret_cast<FactoryFunction>(factorySymbol);

    if (!entry(module->handle_)) {
        error = "ModuleEntry failed: " + quoted(library);
        return nullptr;
    }
    // Set only after ModuleEntry succeeded, since the destructor calls ModuleExit on the strength
    // of this flag.
    module->entered_ = true;

    // GetPluginFactory hands over a reference, which owned() adopts without adding another.
    module->factory_ = Steinberg::owned(getFactory());
    if (!module->factory_) {
        error = "GetPluginFactory returned no factory: " + quoted(library);
        return nullptr;
    }
    // The factory gets a plain pointer to the context. The module owns that context and releases
    // its factory reference before the context is destroyed.
    if (Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3(module->factory_); factory3)
        factory3->setHostContext(module->hostContext_.get());
    module->readClasses();
    return module;
}

Module::~Module()
{
    // The order matters: the factory's code and ModuleExit both live in the library, so the
    // factory is released first, then the module is exited, and only then is the library closed.
    classes_.clear();
    factory_ = nullptr;
    if (entered_ && exit_ != nullptr)
        exit_();
    if (handle_ != nullptr)
        dlclose(handle_);
}

void Module::readClasses()
{
    Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2(factory_);
    const Steinberg::int32 count = factory_->countClasses();
    for (Steinberg::int32 i = 0; i < count; ++i) {
        ClassInfo info;
        Steinberg::PClassInfo2 info2{};
        // IPluginFactory2 gives the fuller record; without it, or when it refuses this index, the
        // basic record fills only cid, category, name and cardinality.
        if (factory2 && factory2->getClassInfo2(i, &info2) == Steinberg::kResultOk) {
            info.cid = Steinberg::FUID::fromTUID(info2.cid);
            info.category = fromFixedChars(info2.category);
            info.name = fromFixedChars(info2.name);
            info.subCategories = fromFixedChars(info2.subCategories);
            info.vendor = fromFixedChars(info2.vendor);
            info.version = fromFixedChars(info2.version);
            info.sdkVersion = fromFixedChars(info2.sdkVersion);
            info.cardinality = info2.cardinality;
            info.classFlags = info2.classFlags;
        } else {
            Steinberg::PClassInfo info1{};
            // A class that neither call can describe is left out, so positions in classes_ may
            // differ from factory indices.
            if (factory_->getClassInfo(i, &info1) != Steinberg::kResultOk)
                continue;
            info.cid = Steinberg::FUID::fromTUID(info1.cid);
            info.category = fromFixedChars(info1.category);
            info.name = fromFixedChars(info1.name);
            info.cardinality = info1.cardinality;
        }
        classes_.push_back(std::move(info));
    }
}

FactoryInfo Module::factoryInfo() const
{
    Steinberg::PFactoryInfo raw{};
    FactoryInfo info;
    if (factory_->getFactoryInfo(&raw) == Steinberg::kResultOk) {
        info.vendor = fromFixedChars(raw.vendor);
        info.url = fromFixedChars(raw.url);
        info.email = fromFixedChars(raw.email);
        info.flags = raw.flags;
    }
    return info;
}

const ClassInfo* Module::findClass(std::string_view name, std::string_view category) const
{
    for (const ClassInfo& info : classes_) {
        // Both strings must match exactly. The pointer refers into classes_, which does not change
        // after load(), so it stays valid as long as the module lives.
        if (info.name == name && info.category == category)
            return &info;
    }
    return nullptr;
}

} // namespace ambrel::host
