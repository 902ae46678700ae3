// The LV2 UI in a small host of the test's own: found through lilv, opened
// in a host window (ui:parent) and idled through ui:idleInterface; a drag on
// one of its knobs reaches the plug-in's port, and a port the host sets
// reaches the knob. Needs an X server (CTest runs it inside one of its own).

#include "lv2/Lv2Ids.h"
#include "lv2/Lv2Ports.h"
#include "lv2/Lv2TestHost.h"

#include "host/EditorLayout.h"
#include "params/ParamRows.h"
#include "vst3host/HostWindow.h"

#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace AS = Steinberg::Vst::AmbrelSynth;
using namespace ambrel::lv2;
using namespace ambrel::lv2::test;
using namespace std::chrono_literals;

namespace {

// The plug-in's UI as lilv finds it: an X11 UI, and its module's descriptor.
struct FoundUi {
    std::string binary, bundle;
    const LV2UI_Descriptor* descriptor = nullptr;
};

FoundUi findUi() {
    Lv2World& w = Lv2World::get();
    FoundUi found;
    LilvUIs* uis = lilv_plugin_get_uis(w.plugin());
    LilvNode* x11 = lilv_new_uri(w.world(), LV2_UI__X11UI);
    LILV_FOREACH(uis, it, uis) {
        const LilvUI* ui = lilv_uis_get(uis, it);
        if (std::string(lilv_node_as_uri(lilv_ui_get_uri(ui))) != kUiUri || !lilv_ui_is_a(ui, x11)) continue;
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
        found.binary = binary;
        found.bundle = bundle;
        lilv_free(binary);
        lilv_free(bundle);
    }
    lilv_node_free(x11);
    lilv_uis_free(uis);
    if (found.binary.empty()) return found;
    void* module = dlopen(found.binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return found;
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    if (entry) found.descriptor = entry(0);
    return found;
}

// The host's side of one UI: the plug-in it drives, what the UI wrote and touched, the size it asked for.
struct UiHost {
    Lv2Instance plugin{48000.0, 256, std::nullopt};
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int width = 0, height = 0;

    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int hgt) {
                            static_cast<UiHost*>(h)->width = w;
                            static_cast<UiHost*>(h)->height = hgt;
                            return 0;
                        }};
    LV2UI_Touch touch{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                          static_cast<UiHost*>(h)->touches.emplace_back(port, grabbed);
                      }};

    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        auto& host = *static_cast<UiHost*>(c);
        ASSERT_EQ(format, 0u);
        ASSERT_EQ(size, sizeof(float));
        const float value = *static_cast<const float*>(buffer);
        host.writes.emplace_back(port, value);
        host.plugin.control(port) = value;  // the host hands it to the plug-in's port
    }
};

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        ui = findUi();
        ASSERT_FALSE(ui.binary.empty()) << "the plug-in names no X11 UI";
        ASSERT_TRUE(ui.descriptor) << dlerror();
        std::string error;
        window = ambrel::host::HostWindow::open(0, 0, 1400, 800, "LV2 UI host", error);
        ASSERT_TRUE(window) << error;
    }

    LV2UI_Handle open(void* parent) {
        features = {LV2_Feature{LV2_UI__parent, parent}, LV2_Feature{LV2_UI__resize, &host.resize},
                    LV2_Feature{LV2_UI__touch, &host.touch}, LV2_Feature{LV2_UI__idleInterface, nullptr},
                    LV2_Feature{LV2_URID__map, Lv2World::get().urids().mapFeature()}};
        std::vector<const LV2_Feature*> list;
        for (const LV2_Feature& f : features) list.push_back(&f);
        list.push_back(nullptr);
        widget = nullptr;
        return ui.descriptor->instantiate(ui.descriptor, kPluginUri, ui.bundle.c_str(), &UiHost::write, &host,
                                          &widget, list.data());
    }

    // Idles the UI as a host's GUI loop does.
    void idle(LV2UI_Handle handle, std::chrono::milliseconds duration) {
        const auto* iface = static_cast<const LV2UI_Idle_Interface*>(ui.descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_TRUE(iface);
        const auto end = std::chrono::steady_clock::now() + duration;
        do {
            EXPECT_EQ(iface->idle(handle), 0);
            window->processEvents();
            std::this_thread::sleep_for(2ms);
        } while (std::chrono::steady_clock::now() < end);
    }

    // Idles until the condition holds (a slow machine draws slowly), at most for the timeout.
    template <class Condition>
    bool idleUntil(LV2UI_Handle handle, Condition done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < end) idle(handle, 10ms);
        return done();
    }

    void portEvent(LV2UI_Handle handle, uint32_t port, float value) {
        ui.descriptor->port_event(handle, port, sizeof value, 0, &value);
    }

    FoundUi ui;
    std::unique_ptr<ambrel::host::HostWindow> window;
    UiHost host;
    std::vector<LV2_Feature> features;
    LV2UI_Widget widget = nullptr;
};

} // namespace

TEST_F(Lv2Ui, ADragOnTheCutoffKnobReachesThePluginsPortAndAHostPortReachesTheKnob) {
    ambrel::host::EditorLayout layout;
    std::string error;
    ASSERT_TRUE(layout.load(ui.bundle + "/resources/ambrelvst3.uidesc", error)) << error;
    const auto knob = layout.control("Knob", "VCF.Cutoff");
    ASSERT_TRUE(knob);

    LV2UI_Handle handle = open(reinterpret_cast<void*>(static_cast<uintptr_t>(window->id())));
    ASSERT_TRUE(handle);
    EXPECT_NE(widget, nullptr) << "the UI names its window";
    // The editor opens at three times the layout and says so through ui:resize.
    EXPECT_EQ(host.width, static_cast<int>(std::lround(layout.templateRect().width() * 3)));
    EXPECT_EQ(host.height, static_cast<int>(std::lround(layout.templateRect().height() * 3)));
    EXPECT_GE(window->childCount(), 1);

    // The host sets the port first: the knob then starts from 0.25, not its default 0.75.
    const uint32_t cutoff = portForTag(AS::param::vcf::cutoff.tag)->index;
    portEvent(handle, cutoff, 0.25f);
    idle(handle, 200ms);

    const int x = static_cast<int>((knob->left + knob->width() / 2) * 3);
    const int y = static_cast<int>((knob->top + 8) * 3);
    window->movePointer(x, y);
    idle(handle, 50ms);
    window->pressButton(1);
    idle(handle, 50ms);
    for (int step = 1; step <= 10; ++step) {
        window->movePointer(x, y - 3 * step);  // 30 pixels up: 10 layout units
        idle(handle, 20ms);
    }
    window->releaseButton(1);
    // The gesture ends when the UI has read the release.
    EXPECT_TRUE(idleUntil(handle, [&] { return !host.touches.empty() && !host.touches.back().second; }, 10000ms));

    std::vector<float> cutoffWrites;
    for (const auto& [port, value] : host.writes) {
        EXPECT_EQ(port, cutoff) << "the drag wrote another port";
        if (port == cutoff) cutoffWrites.push_back(value);
    }
    ASSERT_FALSE(cutoffWrites.empty()) << "the drag wrote nothing";
    EXPECT_GT(cutoffWrites.back(), 0.25f);
    EXPECT_LT(cutoffWrites.back(), 0.5f) << "the drag did not start from the host's value";
    // A gesture: grabbed before the first write, released after the last.
    ASSERT_GE(host.touches.size(), 2u);
    EXPECT_EQ(host.touches.front(), std::make_pair(cutoff, true));
    EXPECT_EQ(host.touches.back(), std::make_pair(cutoff, false));

    // The plug-in takes the port's value as it is.
    host.plugin.render(512);
    const auto values = portValuesOf(host.plugin.saveState());
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[cutoff], cutoffWrites.back());

    ui.descriptor->cleanup(handle);
    window->processEvents();
}

TEST_F(Lv2Ui, OpensNothingWithoutAParentWindowAndAgainAfterClosing) {
    EXPECT_EQ(open(nullptr), nullptr);
    for (int i = 0; i < 3; ++i) {
        LV2UI_Handle handle = open(reinterpret_cast<void*>(static_cast<uintptr_t>(window->id())));
        ASSERT_TRUE(handle) << "opening " << i + 1;
        idle(handle, 50ms);
        ui.descriptor->cleanup(handle);
        window->processEvents();
    }
}
