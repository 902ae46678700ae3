/*
 * Checks the plug-in's exported factory and the path arithmetic that finds the bundle folder. The
 * first test follows the factory's reference count down to zero and back up. The second walks the
 * class table, in which a component at an even index is followed by its controller, then creates
 * both halves of each pair and compares the IDs that link them. The last feeds fixed strings to
 * bundleFromModulePath, so it needs no files on disk.
 */
#include "plugin/PluginBundle.h"
#include "plugin/PluginFactory.h"
#include "AmbrelVersion.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

TEST(Factory, IsOneObjectWithOneMoreReferencePerCall) {
    IPluginFactory* a = getPluginFactory();
    IPluginFactory* b = getPluginFactory();
    EXPECT_EQ(a, b);
    // release returns the references still held, so 1 here shows that the second getPluginFactory
    // call added its own reference.
    EXPECT_EQ(a->release(), 1u);
    EXPECT_EQ(b->release(), 0u);  // gone; the next call builds a new one
    IPluginFactory* c = getPluginFactory();
    EXPECT_EQ(c->countClasses(), 4);
    c->release();
}

TEST(Factory, ClassesComponentsAndControllersPair) {
    // getPluginFactory already hands over one reference; owned adopts it without adding another,
    // and IPtr releases it at scope end.
    IPtr<IPluginFactory> factory = owned(getPluginFactory());
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(std::string(info.email).rfind("mailto:", 0), 0u);

    FUnknownPtr<IPluginFactory2> f2(factory);
    ASSERT_TRUE(f2);
    const char* names[] = {"Ambrel Synth", "Ambrel Synth", "Ambrel Synth no UI", "Ambrel Synth no UI"};
    const char* categories[] = {kVstAudioEffectClass, kVstComponentControllerClass, kVstAudioEffectClass,
                                kVstComponentControllerClass};
    PClassInfo2 classes[4];
    for (int32 i = 0; i < 4; ++i) {
        ASSERT_EQ(f2->getClassInfo2(i, &classes[i]), kResultOk);
        EXPECT_STREQ(classes[i].name, names[i]);
        EXPECT_STREQ(classes[i].category, categories[i]);
        EXPECT_STREQ(classes[i].version, ambrel::kVersion);
        EXPECT_STREQ(classes[i].sdkVersion, "VST 3.6.14");
        EXPECT_EQ(classes[i].cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(classes[i].subCategories, i % 2 == 0 ? "Instrument|Synth" : "");
        EXPECT_EQ(classes[i].classFlags, i % 2 == 0 ? 1u : 0u);
        EXPECT_STREQ(classes[i].vendor, "");
    }
    PClassInfo2 none{};
    EXPECT_NE(f2->getClassInfo2(4, &none), kResultOk);

    // Only the component indexes are visited; i + 1 reaches the matching controller.
    for (int32 i : {0, 2}) {
        IComponent* component = nullptr;
        ASSERT_EQ(factory->createInstance(classes[i].cid, IComponent::iid, reinterpret_cast<void**>(&component)),
                  kResultOk);
        TUID controllerId;
        ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
        EXPECT_EQ(std::memcmp(controllerId, classes[i + 1].cid, sizeof(TUID)), 0);
        // The query takes its own reference, so the object outlives component->release() below and
        // goes when processor leaves scope.
        FUnknownPtr<IAudioProcessor> processor(component);
        EXPECT_TRUE(processor);
        component->release();

        IEditController* controller = nullptr;
        ASSERT_EQ(factory->createInstance(classes[i + 1].cid, IEditController::iid,
                                          reinterpret_cast<void**>(&controller)),
                  kResultOk);
        controller->release();
    }
    // Starts as a non-null marker, so the null check afterwards proves that the failed call
    // cleared the output.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(classes[0].cid, IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    FUnknownPtr<IPluginFactory3> f3(factory);
    ASSERT_TRUE(f3);
    PClassInfoW wide{};
    ASSERT_EQ(f3->getClassInfoUnicode(2, &wide), kResultOk);
    EXPECT_EQ(wide.name[0], u'A');
    // "Ambrel Synth no UI" has 18 characters, so index 17 is the last one and shows the wide name
    // is not cut short.
    EXPECT_EQ(wide.name[17], u'I');
}

TEST(Bundle, FolderIsThreeCutsAboveTheModule) {
    EXPECT_EQ(bundleFromModulePath("/home/u/.vst3/Ambrel Synth.vst3/Contents/x86_64-linux/Ambrel Synth.so"),
              "/home/u/.vst3/Ambrel Synth.vst3");
    EXPECT_EQ(bundleFromModulePath("a/b/c"), std::nullopt);
    EXPECT_EQ(bundleFromModulePath("/a/b"), std::nullopt);
    // Three slashes allow three cuts and leave an empty path, which is still a result; "/a/b" has
    // only two slashes and gives nullopt.
    EXPECT_EQ(bundleFromModulePath("/b/c/d"), "");
}
