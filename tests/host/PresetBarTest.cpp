// The preset bar of the built bundle's editor in a host window, driven with
// synthesized input: browsing with previous / next and the menu, each load
// reaching the host as one edit per parameter with the preset's values, the
// modified mark, and a user preset saved under a typed name into a home
// folder of the test's own, loaded back and deleted. Every case runs in a
// host that only hands the editor its window ("Plain") and in one that embeds
// it by the XEmbed protocol ("XEmbed"): typing needs the keyboard in both.

#include "editor/ui/UIDescription.h"
#include "params/ParamInfo.h"
#include "params/ParamTables.h"
#include "vst3host/EditorHost.h"
#include "vst3host/Module.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/RefCounted.h"
#include "vst3host/RgbImage.h"

#include "PresetLibrary.h"
#include "PresetValues.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using ambrel::host::EditorHost;
using ambrel::host::PixelRect;
using ambrel::host::RgbImage;
using Embedding = ambrel::host::EditorHost::Embedding;
namespace fs = std::filesystem;
namespace ui = ambrel::ui;
namespace presets = ambrel::presets;
namespace AS = Steinberg::Vst::AmbrelSynth;
using namespace std::chrono_literals;

namespace {

// Factor from the units of the editor description to window pixels. Clicks, captures and menu rows
// all go through it, so a point 4 units into the window lies at pixel 12.
constexpr double kZoom = 3.0;
#ifdef AMBREL_SANITIZED
// Sanitized code runs several times slower, so the editor gets more time before a test looks at
// its pixels or sends input.
constexpr auto kSettle = 1500ms;
#else
constexpr auto kSettle = 400ms;
#endif

// Keeps the edits in one flat list in the order they arrive. The tests remember the list's length
// as a mark before an action and then look only at what came after it.
class EditRecorder : public ambrel::host::RefCounted<IComponentHandler> {
public:
    struct Call {
        char kind; // 'b'egin, 'p'erform, 'e'nd
        ParamID tag;
        // Meaningful for 'p' only; begin and end store 0.
        ParamValue value;
    };
    std::vector<Call> calls;
    tresult PLUGIN_API beginEdit(ParamID id) override { return add('b', id, 0); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return add('p', id, v); }
    tresult PLUGIN_API endEdit(ParamID id) override { return add('e', id, 0); }
    // Not recorded, so a restart request cannot upset the count of three calls per parameter.
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

private:
    tresult add(char kind, ParamID id, ParamValue v) {
        calls.push_back({kind, id, v});
        return kResultOk;
    }
};

// The host's normalized values a preset file sets, by tag.
std::map<ParamID, double> presetValues(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    const auto state = presets::presetComponentState(bytes, why);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
    // empty map returned on failure is then caught by the size check in expectLoaded.
    EXPECT_TRUE(state) << file << ": " << why;
    std::map<ParamID, double> values;
    if (!state) return values;
    const auto entries = presets::readComponentState(*state, why);
    EXPECT_TRUE(entries) << file << ": " << why;
    if (!entries) return values;
    for (const presets::StateEntry& e : *entries) {
        // Entries without a type are no parameters the host can set, so they have no tag in the
        // map and do not count towards the 78 that expectLoaded wants.
        if (e.type == AS::ParamInfo::kNone) continue;
        // Processor 0 has its parameter rows in the synth table; every other processor id is
        // looked up in the performance table.
        const AS::ProcessorInfo& table = e.processorId == 0 ? AS::polySynthInfo() : AS::performanceInfo();
        const AS::ParamInfo* row = table.find(e.moduleId, e.paramId);
        values[AS::makeTag(e.processorId, e.moduleId, e.paramId)] =
            e.type == AS::ParamInfo::kFloat ? row->toNormalized(e.floatValue) : row->toNormalized(e.intValue);
    }
    return values;
}

// The first view of the template that matches, in absolute units.
template <class Match>
std::optional<ui::Rect> findView(const ui::UIViewNode& parent, double x, double y, const Match& match) {
    // Depth first: a child is tested before its own children, and those before its next sibling.
    // The node passed in is never tested itself. Origins are relative to the parent, so they add
    // up on the way down: a view at 10,20 inside one at 100,50 gets left 110 and top 70.
    for (const ui::UIViewNode& child : parent.children) {
        ui::Point origin;
        double w = 0, h = 0;
        if (const std::string* o = child.attributes.getAttributeValue("origin")) ui::parsePoint(*o, origin);
        if (const std::string* s = child.attributes.getAttributeValue("size")) ui::parseSize(*s, w, h);
        const ui::Rect r{x + origin.x, y + origin.y, x + origin.x + w, y + origin.y + h};
        if (match(child.attributes)) return r;
        if (auto inner = findView(child, r.left, r.top, match)) return inner;
    }
    return std::nullopt;
}

// Each test gets a fresh home folder, plug-in instance and editor window, so it starts with no
// preset loaded and an empty edit list. Positions come from the bundle's own editor description,
// while expected values come from the preset files, independently of the running plug-in.
class PresetBarWindow : public ::testing::TestWithParam<Embedding> {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; the removal that
        // follows clears what an earlier process with the same id may have left.
        home = fs::temp_directory_path() / ("ambrel-presetbar-home-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        // Copied into a string because setenv may invalidate the pointer from getenv. An empty
        // oldHome tells TearDown to unset the variable.
        if (const char* was = std::getenv("HOME")) oldHome = was;
        ::setenv("HOME", home.c_str(), 1);
        // Only the path is formed here. The folder itself is not created, and
        // RefusesToSaveUnderAFactoryName relies on that.
        user = home / ".vst3" / "presets" / "Ambrel Audio Works" / "Ambrel Synth";
        factory = presets::listPresetFolder(presets::bundlePresetFolder(AMBREL_TEST_BUNDLE));
        // Also makes front(), [1] and back() valid in the tests. A fatal failure in SetUp skips
        // the test body but still runs TearDown, which therefore has to cope with members that
        // were never set.
        ASSERT_GE(factory.size(), 48u);

        ui::UIDescription description;
        const fs::path file = fs::path(AMBREL_TEST_BUNDLE) / "Contents" / "Resources" / "ambrelvst3.uidesc";
        ASSERT_TRUE(description.parseFile(file.string())) << description.error();
        const ui::UIViewNode* editor = description.lookupTemplate("Editor");
        ASSERT_NE(editor, nullptr);
        const auto attr = [](const ui::UIAttributes& a, const char* name) {
            const std::string* v = a.getAttributeValue(name);
            return v ? *v : std::string();
        };
        auto found = findView(*editor, 0, 0, [&](const ui::UIAttributes& a) { return attr(a, "custom-view-name") == "PresetBar"; });
        ASSERT_TRUE(found);
        bar = *found;
        found = findView(*editor, 0, 0, [&](const ui::UIAttributes& a) { return attr(a, "control-tag") == "VCF.Cutoff"; });
        ASSERT_TRUE(found);
        cutoffKnob = *found;

        std::string error;
        module = ambrel::host::Module::load(AMBREL_TEST_BUNDLE, error);
        ASSERT_TRUE(module) << error;
        instance = ambrel::host::PluginInstance::create(module, "Ambrel Synth", error);
        ASSERT_TRUE(instance) << error;
        recorder = owned(new EditRecorder());
        // Set before the view is opened, so that no edit made by the editor goes unrecorded.
        instance->controller().setComponentHandler(recorder);
        host = EditorHost::create(nullptr, GetParam());
        // createView hands its reference to the caller; owned() takes it over without adding
        // another.
        ASSERT_TRUE(host->open(owned(instance->controller().createView(ViewType::kEditor)), error)) << error;
        host->pump(kSettle);
    }

    void TearDown() override {
        // Taken down in reverse order of SetUp: the view goes before the controller it came from,
        // and the module last of the three, since the code of both lives in it.
        if (host) host->close();
        host = nullptr;
        instance.reset();
        module.reset();
        if (oldHome.empty()) ::unsetenv("HOME");
        else ::setenv("HOME", oldHome.c_str(), 1);
        fs::remove_all(home);
    }

    // The parts of the bar, as it lays itself out (units from its left edge).
    ui::Rect part(double left, double right) const {
        return {bar.left + left, bar.top, bar.left + right, bar.bottom};
    }
    // These offsets repeat the bar's own layout by hand and must change together with it.
    ui::Rect previousButton() const { return part(0, 8); }
    ui::Rect nextButton() const { return part(9, 17); }
    ui::Rect nameField() const { return part(19, 109); }
    ui::Rect saveButton() const { return part(111, 137); }
    ui::Rect deleteButton() const { return part(139, 157); }
    // Measured from the right edge, unlike the others, so it moves with the width of the bar.
    ui::Rect yesButton() const { return part(bar.width() - 27, bar.width() - 14.5); }

    // Presses at the centre of the rectangle, then pumps so that the editor has handled the click
    // before the caller checks anything. Buttons follow X numbering, where 4 is a wheel step up.
    void click(const ui::Rect& r, unsigned button = 1) {
        host->movePointer(static_cast<int>(std::lround((r.left + r.right) / 2 * kZoom)),
                          static_cast<int>(std::lround((r.top + r.bottom) / 2 * kZoom)));
        host->pressButton(button);
        host->releaseButton(button);
        host->pump(100ms);
    }
    void type(const std::string& lowerCaseText) {
        // Keys are sent without pumping; the caller must pump before it checks their effect.
        for (char c : lowerCaseText) host->typeKey(static_cast<unsigned long>(c)); // a-z and blank are their keysyms
    }
    RgbImage captured(const ui::Rect& r) {
        // Waits first, so that a pending redraw is in the picture. Comparing two captures makes
        // sense only for the same rectangle, which gives both the same size.
        host->pump(kSettle);
        const PixelRect p{static_cast<int>(std::lround(r.left * kZoom)), static_cast<int>(std::lround(r.top * kZoom)),
                          static_cast<int>(r.width() * kZoom), static_cast<int>(r.height() * kZoom)};
        return host->window()->capture().crop(p);
    }

    // The edits since `from` are one begin / perform / end per parameter of
    // the preset, with its values, and the controller holds them.
    void expectLoaded(const std::map<ParamID, double>& values, size_t from, const std::string& what) {
        // Also rejects the empty map of a file that could not be read. An ASSERT here ends this
        // helper only; the calling test goes on.
        ASSERT_EQ(values.size(), 78u) << what;
        // For 78 parameters that is exactly 234 calls, so a stray edit fails here before the
        // triples are compared.
        ASSERT_EQ(recorder->calls.size() - from, 3 * values.size()) << what;
        std::map<ParamID, int> seen;
        for (size_t i = from; i + 2 < recorder->calls.size(); i += 3) {
            const auto& b = recorder->calls[i];
            const auto& p = recorder->calls[i + 1];
            const auto& e = recorder->calls[i + 2];
            ASSERT_TRUE(b.kind == 'b' && p.kind == 'p' && e.kind == 'e') << what << " at call " << i;
            ASSERT_TRUE(b.tag == p.tag && p.tag == e.tag) << what << " at call " << i;
            ASSERT_TRUE(values.count(p.tag)) << what << ": tag " << p.tag;
            EXPECT_DOUBLE_EQ(p.value, values.at(p.tag)) << what << ": tag " << p.tag;
            EXPECT_DOUBLE_EQ(instance->controller().getParamNormalized(p.tag), values.at(p.tag)) << what;
            ++seen[p.tag];
        }
        // Together with the call count this shows that no parameter came twice: a repeated tag
        // would leave fewer than 78 distinct ones.
        EXPECT_EQ(seen.size(), values.size()) << what;
    }

    // The menu's row of an entry: each category has a heading row, then its presets.
    void chooseFromMenu(size_t rowIndex) {
        click(nameField());
        std::vector<ambrel::host::ScreenRect> popups;
        // Polls for up to 40 times 50 ms, two seconds, and stops as soon as a popup exists.
        for (int i = 0; i < 40 && popups.empty(); ++i) {
            host->pump(50ms);
            popups = host->window()->popupWindows();
        }
        ASSERT_EQ(popups.size(), 1u) << "the preset menu did not open";
        host->pump(100ms);
        const auto window = host->window()->geometry();
        // One unit of border, then rows 6.5 units high, aimed at the middle. Row 1 gives (1 + 1.5
        // * 6.5) * 3 = 32.25, so pixel 32 from the popup's top.
        const double rowCentre = (1.0 + (static_cast<double>(rowIndex) + 0.5) * 6.5) * kZoom;
        // Popup positions are in screen coordinates but the pointer moves relative to the editor
        // window, hence the subtraction.
        host->movePointer(popups[0].x - window.x + popups[0].width / 2,
                          popups[0].y - window.y + static_cast<int>(std::lround(rowCentre)));
        host->pressButton(1);
        host->releaseButton(1);
        host->pump(200ms);
        EXPECT_TRUE(host->window()->popupWindows().empty());
    }
    // Counts a heading whenever the category changes, so the list must be grouped by category as
    // the menu is. With two presets in the first category they are rows 1 and 2, the next heading
    // is row 3 and its first preset row 4.
    static size_t menuRow(const std::vector<presets::PresetFileEntry>& listed, const std::string& name) {
        size_t row = 0;
        std::string category;
        for (const auto& e : listed) {
            if (e.category != category) {
                category = e.category;
                ++row;
            }
            if (e.name == name) return row;
            ++row;
        }
        ADD_FAILURE() << "no preset " << name;
        return 0;
    }

    fs::path home;
    fs::path user;
    std::string oldHome;
    std::vector<presets::PresetFileEntry> factory;
    ui::Rect bar;
    ui::Rect cutoffKnob;
    std::shared_ptr<ambrel::host::Module> module;
    std::unique_ptr<ambrel::host::PluginInstance> instance;
    IPtr<EditRecorder> recorder;
    IPtr<EditorHost> host;
};

TEST_P(PresetBarWindow, NextAndPreviousLoadEveryParameterThroughTheHost) {
    click(nextButton());
    expectLoaded(presetValues(factory.front().path), 0, "next from no preset: " + factory.front().name);
    size_t mark = recorder->calls.size();
    click(nextButton());
    expectLoaded(presetValues(factory[1].path), mark, "next: " + factory[1].name);
    mark = recorder->calls.size();
    // From the second preset, one step leads to the first and another wraps round to the last. The
    // second load's 234 calls start 234 after the mark.
    click(previousButton());
    click(previousButton());
    // Two loads: back to the first, then round to the last.
    ASSERT_EQ(recorder->calls.size() - mark, 2 * 3 * 78u);
    expectLoaded(presetValues(factory.back().path), mark + 3 * 78, "previous past the first: " + factory.back().name);
}

TEST_P(PresetBarWindow, TheMenuLoadsThePresetChosenUnderItsCategory) {
    for (const char* name : {"Glass Pad", "Acid Squelch"}) {
        const size_t mark = recorder->calls.size();
        chooseFromMenu(menuRow(factory, name));
        const auto chosen = std::find_if(factory.begin(), factory.end(), [&](const auto& e) { return e.name == name; });
        ASSERT_NE(chosen, factory.end());
        expectLoaded(presetValues(chosen->path), mark, name);
    }
}

TEST_P(PresetBarWindow, AKnobChangeMarksTheNameAndLoadingAgainClearsIt) {
    click(nextButton());
    const RgbImage loaded = captured(nameField());
    click(cutoffKnob, 4); // one wheel notch up
    // Loading made 3 * 78 calls; anything beyond them comes from the wheel.
    ASSERT_GT(recorder->calls.size(), 3 * 78u) << "the wheel changed nothing";
    const RgbImage modified = captured(nameField());
    // The mark is an asterisk after the name: a few pixels at 100 %.
    EXPECT_GT(modified.countDifferences(loaded, 24), 5u) << "no mark after a knob change";
    // Wraps back to the last preset, and next then wraps forward to the first, so the same preset
    // is loaded afresh.
    click(previousButton());
    click(nextButton());
    EXPECT_EQ(captured(nameField()).countDifferences(loaded, 24), 0u) << "the mark stayed after loading again";
}

TEST_P(PresetBarWindow, SavesATypedNameLoadsItBackAndDeletesIt) {
    // Loading a preset first decides the category folder the new one is saved in. The two wheel
    // steps then make its values differ from the factory file.
    click(nextButton());
    click(cutoffKnob, 4);
    click(cutoffKnob, 4);
    click(saveButton());
    type("night drive");
    host->typeKey(XK_Return);
    host->pump(100ms);
    const fs::path saved = user / factory.front().category / "night drive.vstpreset";
    ASSERT_TRUE(fs::exists(saved)) << "nothing saved at " << saved;
    const auto values = presetValues(saved);
    for (const auto& [tag, value] : values)
        EXPECT_NEAR(value, instance->controller().getParamNormalized(tag), 1e-6) << tag;

    // Elsewhere, then back through the menu: the user's presets follow the factory set.
    click(nextButton());
    auto listed = factory;
    // The user's category has a heading of its own at the end of the menu, which menuRow counts
    // because its name differs from the last factory category.
    listed.push_back({factory.front().category + " (user)", "night drive", saved});
    const size_t mark = recorder->calls.size();
    chooseFromMenu(menuRow(listed, "night drive"));
    expectLoaded(values, mark, "the saved preset");

    // Acts on the preset just loaded. The first click only asks; the file must survive until Yes
    // is clicked.
    click(deleteButton());
    EXPECT_TRUE(fs::exists(saved)) << "deleted without asking";
    click(yesButton());
    EXPECT_FALSE(fs::exists(saved));
}

TEST_P(PresetBarWindow, RefusesToSaveUnderAFactoryName) {
    click(nextButton());
    click(saveButton());
    // Lower case on purpose of the check: the factory preset is "Glass Pad", so the refusal has to
    // ignore case.
    type("glass pad");
    host->typeKey(XK_Return);
    host->typeKey(XK_Escape);
    host->pump(100ms);
    EXPECT_FALSE(fs::exists(user)) << "something was written into the user folder";
    // The bar still works after the refusal and the cancel.
    const size_t mark = recorder->calls.size();
    // Reaching the second preset shows that the refused save left the first one current.
    click(nextButton());
    expectLoaded(presetValues(factory[1].path), mark, factory[1].name);
}

INSTANTIATE_TEST_SUITE_P(Embeddings, PresetBarWindow, ::testing::Values(Embedding::kPlain, Embedding::kXEmbed),
                         [](const ::testing::TestParamInfo<Embedding>& param) {
                             // The text becomes part of the test's name, where googletest accepts
                             // only letters, digits and underscores.
                             return param.param == Embedding::kXEmbed ? std::string("XEmbed") : std::string("Plain");
                         });

} // namespace
