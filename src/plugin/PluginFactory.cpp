/*
 * Offers the host one shared, reference-counted list of creatable classes. getPluginFactory fills
 * the list when no factory is alive; the host then reads entries by index through the class info
 * calls and hands a class ID to createInstance, which runs the matching creation function.
 * theFactory holds no reference of its own: the last release deletes the object, its destructor
 * clears the pointer, and the next getPluginFactory call builds a fresh factory.
 */
#include "plugin/PluginFactory.h"

#if AMBREL_WITH_EDITOR
#include "editor/ControllerWithUI.h"
#endif
#include "plugin/Controller.h"
#include "plugin/PluginIds.h"
#include "plugin/Processor.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <cstring>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// The process-wide factory while any reference to it is held.
PluginFactory* theFactory = nullptr;
} // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

PluginFactory::~PluginFactory() {
    // Only the published factory clears the pointer; destroying another instance leaves it in
    // place.
    if (theFactory == this) theFactory = nullptr;
}

void PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create) {
    classes.push_back(Entry{info, create});
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes[static_cast<size_t>(index)].info;
    // PClassInfo is the shorter, older layout, so its fields are copied singly out of the stored
    // PClassInfo2.
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof(info->category));
    std::memcpy(info->name, c.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = classes[static_cast<size_t>(index)].info;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes[static_cast<size_t>(index)].info;
    *info = PClassInfoW();
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof(info->category));
    // The sizes given to UString count 16-bit characters, not bytes; sizeof here would allow
    // writes past the array.
    UString(info->name, PClassInfo::kNameSize).fromAscii(c.name);
    info->classFlags = c.classFlags;
    std::memcpy(info->subCategories, c.subCategories, sizeof(info->subCategories));
    UString(info->vendor, PClassInfo2::kVendorSize).fromAscii(c.vendor);
    UString(info->version, PClassInfo2::kVersionSize).fromAscii(c.version);
    UString(info->sdkVersion, PClassInfo2::kVersionSize).fromAscii(c.sdkVersion);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !interfaceId) return kInvalidArgument;
    for (const Entry& e : classes) {
        // The ID is typed as a string but holds 16 raw bytes that may include zeros, so it is
        // compared by length and not as text.
        if (std::memcmp(e.info.cid, cid, sizeof(TUID)) != 0) continue;
        FUnknown* instance = e.create(nullptr);
        if (!instance) return kOutOfMemory;
        const tresult result = instance->queryInterface(interfaceId, obj);
        // Drops the creation reference. After a successful query the caller's own reference keeps
        // the object alive; after a failed one this release lets it go.
        instance->release();
        if (result != kResultOk) *obj = nullptr;
        return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

// The context is not kept, and createInstance passes null to the creation functions.
tresult PLUGIN_API PluginFactory::setHostContext(FUnknown*) { return kResultOk; }

tresult PLUGIN_API PluginFactory::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    // The four interfaces form one inheritance chain, so a single IPluginFactory3 pointer answers
    // them all.
    if (FUnknownPrivate::iidEqual(interfaceId, IPluginFactory3::iid) || FUnknownPrivate::iidEqual(interfaceId, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(interfaceId, IPluginFactory::iid) || FUnknownPrivate::iidEqual(interfaceId, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef() { return ++refCount; }

uint32 PLUGIN_API PluginFactory::release() {
    // The result of the atomic decrement is kept in a local, because the member is gone after the
    // delete and only the thread that reaches 0 may delete.
    const uint32 left = --refCount;
    if (left == 0) delete this;
    return left;
}

namespace {
PClassInfo2 classInfo(const FUID& cid, const char* category, const char* name, int32 flags,
                      const char* subCategories) {
    TUID id;
    cid.toTUID(id);
    return PClassInfo2(id, PClassInfo::kManyInstances, category, name, flags, subCategories, nullptr, ids::kVersion,
                       ids::kSdkVersion);
}
} // namespace

// A new factory starts with a count of 1, which is the first caller's reference, so only the reuse
// path calls addRef. Two calls give a count of 2, and the second release then deletes the factory.
IPluginFactory* getPluginFactory() {
    if (theFactory) {
        theFactory->addRef();
        return theFactory;
    }
    const PFactoryInfo info(ids::kVendor, ids::kUrl, ids::kEmail, PFactoryInfo::kUnicode);
    auto* factory = new PluginFactory(info);
    // Registration order is the index order hosts see, each processor followed by its controller.
    // A controller must be registered under the ID its processor passes to setControllerClass, or
    // the host cannot create the pair.
    factory->registerClass(classInfo(ProcessorWithUIController::cid, kVstAudioEffectClass, ids::kNameWithUI,
                                     kDistributable, ids::kSubCategories),
                           ProcessorWithUIController::createInstance);
#if AMBREL_WITH_EDITOR
    factory->registerClass(classInfo(ids::kControllerWithUI.fuid(), kVstComponentControllerClass, ids::kNameWithUI, 0, ""),
                           ControllerWithUI::createInstance);
#else
    // Built without the editor, "Ambrel Synth" keeps its classes, so saved
    // projects still find it; its controller is the one that answers no view.
    factory->registerClass(classInfo(ids::kControllerWithUI.fuid(), kVstComponentControllerClass, ids::kNameWithUI, 0, ""),
                           Controller::createInstance);
#endif
    factory->registerClass(
        classInfo(Processor::cid, kVstAudioEffectClass, ids::kNameNoUI, kDistributable, ids::kSubCategories),
        Processor::createInstance);
    factory->registerClass(classInfo(Controller::cid, kVstComponentControllerClass, ids::kNameNoUI, 0, ""),
                           Controller::createInstance);
    // Published after the last registerClass, so the pointer does not name a partly filled list.
    theFactory = factory;
    return factory;
}

} // namespace Steinberg::Vst::AmbrelSynth
