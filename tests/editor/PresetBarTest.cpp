// The preset bar and the browser behind it, on the real controller: presets
// in a factory folder of the test's own (in place of the bundle's) and a user
// folder under a home folder of its own; the host's component handler
// records every edit.

#include "editor/ControllerWithUI.h"
#include "editor/PresetBar.h"
#include "editor/presets/PresetBrowser.h"
#include "editor/ui/Editor.h"
#include "editor/ui/Frame.h"
#include "editor/ui/TextEntry.h"
#include "params/ParamRows.h"

#include "PresetLibrary.h"
#include "PresetValues.h"
#include "VstPresetFile.h"
#include "support/RecordingComponentHandler.h"
#include "plugin/PluginIds.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;
using ambrel::editor::PresetBar;
using ambrel::editor::PresetBrowser;
namespace fs = std::filesystem;
namespace presets = ambrel::presets;

namespace {

// Tags for the parameters the tests change by hand. valuesOf keys its map by the same numbers, so
// these also look up a preset file's value.
constexpr ParamID kCutoff = param::vcf::cutoff.tag;
constexpr ParamID kResonance = param::vcf::resonance.tag;
constexpr ParamID kPolyMode = param::performanceGlobal::polyMode.tag;

// One preset's settings: (module, name) → plain value.
using Settings = std::map<std::pair<std::string, std::string>, double>;

// Builds a whole preset file in memory: the default entries, with those named in settings
// overwritten. A (module, name) pair that matches no entry is skipped silently, so a misspelt one
// yields a preset with the default there. Passing another class id gives a well-formed file that
// belongs to a different component.
std::vector<uint8_t> presetBytes(const Settings& settings, const ids::ClassId& id = ids::kProcessorWithUI) {
    std::vector<presets::StateEntry> entries = presets::defaultEntries();
    for (presets::StateEntry& e : entries) {
        auto it = settings.find({e.module, e.name});
        if (it == settings.end()) continue;
        // Settings hold doubles, but the state stores 32-bit values: 0.3 becomes the nearest
        // float, which is why later checks on such values allow 1e-6. Integer entries such as
        // Poly-mode are truncated.
        if (e.type == ParamInfo::kFloat) e.floatValue = static_cast<float>(it->second);
        else e.intValue = static_cast<int32_t>(it->second);
    }
    return presets::writeVstPreset(presets::classIdText(id.l1, id.l2, id.l3, id.l4), presets::componentState(entries));
}

// Creates the folders above the path first, since opening an ofstream does not. An existing file
// is truncated, so a test can write the same name repeatedly.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads a preset file back as tag → normalized value, the scale getParamNormalized uses, so a test
// can compare the two directly. A failed read is recorded without stopping the test, as a function
// that returns a value cannot use ASSERT.
std::map<uint32_t, double> valuesOf(const fs::path& file) {
    std::vector<ambrel::editor::PresetValue> values;
    std::string why;
    EXPECT_TRUE(ambrel::editor::readPresetValues(file, values, why)) << file << ": " << why;
    std::map<uint32_t, double> out;
    for (const auto& v : values) out[v.tag] = v.normalized;
    return out;
}

// The real controller with only its two folder lookups redirected, so a test touches neither the
// bundle's presets nor the home folder of whoever runs it. The fixture fills both strings before
// initialize.
class TestController : public ControllerWithUI {
public:
    std::string resources;
    std::string home;

protected:
    std::string resourcesDirectory() override { return resources; }
    std::string homeDirectory() override { return home; }
};

// Gives each test a fresh folder tree with three factory presets and two user files, plus an
// initialized controller whose host edits land in handler. The helpers below differ in one point
// that matters: browser() and indexOf() list the folders again, currentName() does not.
struct PresetFixture : ::testing::Test {
    fs::path root;
    fs::path factory;
    fs::path user;
    TestController* controller = nullptr;
    RecordingHandler handler;

    void SetUp() override {
        // The test's name is part of the path, so tests of this file running in parallel processes
        // do not share or delete each other's files.
        root = fs::temp_directory_path() /
               ("ambrel-presetbar-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted run leaves its tree behind; user presets from it would show up in the lists
        // and break the exact comparisons.
        fs::remove_all(root);
        // The editor's resources from the source tree, the factory presets our own.
        const fs::path resources = root / "Resources";
        fs::create_directories(resources);
        // Only plain files are linked, so a folder among the source resources is left out. Presets
        // therefore becomes a real folder below, and writing into it cannot reach the source tree.
        for (const fs::directory_entry& f : fs::directory_iterator(AMBREL_SOURCE_RESOURCES))
            if (f.is_regular_file()) fs::create_symlink(f.path(), resources / f.path().filename());
        factory = resources / "Presets";
        writeFile(factory / "Bass" / "Alpha Bass.vstpreset", presetBytes({{{"VCF", "Cutoff"}, 0.2}}));
        // Differs from the defaults in a float and in an integer parameter, so loading it
        // exercises both kinds of entry.
        writeFile(factory / "Bass" / "Beta Bass.vstpreset",
                  presetBytes({{{"VCF", "Cutoff"}, 0.3}, {{"Performance Global", "Poly-mode"}, 0}}));
        writeFile(factory / "Lead" / "Gamma Lead.vstpreset", presetBytes({{{"VCF", "Resonance"}, 0.7}}));
        user = root / "home" / ".vst3" / "presets" / "Ambrel Audio Works" / "Ambrel Synth";
        // The installed copy of a factory preset, and one of the user's own.
        writeFile(user / "Bass" / "Alpha Bass.vstpreset", presetBytes({{{"VCF", "Cutoff"}, 0.2}}));
        // The only file in its category, which lets the delete test see what becomes of an emptied
        // folder.
        writeFile(user / "Pad" / "My Pad.vstpreset", presetBytes({{{"VCF", "Cutoff"}, 0.9}}));

        controller = new TestController();
        controller->resources = resources.string();
        controller->home = (root / "home").string();
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
        // The handler is a member of the fixture, so it is still there when TearDown terminates
        // and releases the controller.
        controller->setComponentHandler(&handler);
    }
    // The controller goes before the folders it was pointed at. The release gives back the
    // reference that new created.
    void TearDown() override {
        controller->terminate();
        controller->release();
        fs::remove_all(root);
    }

    // Lists the folders again before handing out the browser, so files a test wrote itself are
    // seen. It is the same object each time, and a test may keep the reference across later
    // rescans.
    PresetBrowser& browser() {
        PresetBrowser& b = controller->presetBrowser();
        b.rescan();
        return b;
    }
    // Position of the first preset with this name in a fresh listing. An index holds only while
    // the files stay as they are, so tests look it up right where they use it. An unknown name
    // fails the test and gives -1.
    int indexOf(const std::string& name) {
        const auto& entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int>(i);
        ADD_FAILURE() << "no preset " << name;
        return -1;
    }
    // Asks for the current preset without a rescan, so a test sees what the last action itself
    // left behind. No current preset reads as "(none)".
    std::string currentName() {
        const auto* e = controller->presetBrowser().currentEntry();
        return e ? e->name : std::string("(none)");
    }
};

using PresetBrowserTest = PresetFixture;

// Five files give four entries: the user's Bass/Alpha Bass has a factory preset's name and is
// dropped. The comparison also fixes the order, with user presets after the factory ones even
// where a category would sort earlier.
TEST_F(PresetBrowserTest, ListsFactoryThenUserPresetsWithoutTheInstalledFactoryCopies) {
    std::vector<std::string> listed;
    for (const auto& e : browser().entries()) listed.push_back(e.category + "/" + e.name + (e.user ? " (user)" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"Bass/Alpha Bass", "Bass/Beta Bass", "Lead/Gamma Lead",
                                                "Pad/My Pad (user)"}));
    EXPECT_EQ(browser().currentIndex(), -1); // the default sound is no preset's
}

TEST_F(PresetBrowserTest, LoadingSetsEveryParameterAsOneHostEditEach) {
    std::string message;
    ASSERT_TRUE(browser().load(indexOf("Beta Bass"), message)) << message;
    const auto expected = valuesOf(factory / "Bass" / "Beta Bass.vstpreset");
    ASSERT_EQ(expected.size(), 78u);
    // Each parameter takes a begin, a perform and an end, so 78 parameters make 234 calls.
    // Asserting the count first also keeps the i + 1 and i + 2 accesses below within the list.
    ASSERT_EQ(handler.calls.size(), 3 * expected.size());
    std::map<uint32_t, int> edits;
    for (size_t i = 0; i < handler.calls.size(); i += 3) {
        const auto& begin = handler.calls[i];
        const auto& perform = handler.calls[i + 1];
        const auto& end = handler.calls[i + 2];
        EXPECT_EQ(begin.kind, RecordingHandler::kBegin);
        EXPECT_EQ(perform.kind, RecordingHandler::kPerform);
        EXPECT_EQ(end.kind, RecordingHandler::kEnd);
        EXPECT_TRUE(begin.tag == perform.tag && perform.tag == end.tag) << begin.tag;
        // Exact equality is possible because the expected values come from the same file through
        // the preset reader, not from the decimal literals in the fixture.
        EXPECT_DOUBLE_EQ(perform.value, expected.at(perform.tag)) << perform.tag;
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(perform.tag), expected.at(perform.tag)) << perform.tag;
        ++edits[perform.tag];
    }
    EXPECT_EQ(edits.size(), expected.size()); // every parameter once
    EXPECT_NEAR(controller->getParamNormalized(kCutoff), 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kPolyMode), 0.0);
    EXPECT_EQ(currentName(), "Beta Bass");
    EXPECT_FALSE(browser().isModified());
    EXPECT_TRUE(message.empty());
}

// The four presets sit at 0 to 3. With none current, +1 goes to 0; from there -1 wraps to 3 and +1
// wraps back to 0. The remaining steps walk the whole list once and wrap again.
TEST_F(PresetBrowserTest, NextAndPreviousWrapAroundTheWholeList) {
    PresetBrowser& b = browser();
    std::string message;
    const struct {
        int direction;
        const char* then;
    } steps[] = {{+1, "Alpha Bass"}, {-1, "My Pad"}, {+1, "Alpha Bass"}, {+1, "Beta Bass"},
                 {+1, "Gamma Lead"}, {+1, "My Pad"}, {+1, "Alpha Bass"}};
    for (const auto& s : steps) {
        ASSERT_TRUE(b.step(s.direction, message)) << message;
        EXPECT_EQ(currentName(), s.then);
    }
    // From no preset, previous starts at the end.
    controller->presetBrowser().remove(indexOf("My Pad"), message);
    // Three presets are left, so the end of the list is now index 2, Gamma Lead.
    ASSERT_TRUE(b.step(-1, message));
    EXPECT_EQ(currentName(), "Gamma Lead");
}

// A refused file must leave four things as they were: the host sees no edit, the parameter values
// stay, the current preset stays, and the caller gets a single line naming the preset.
TEST_F(PresetBrowserTest, AFileThatDoesNotLoadChangesNothingAndSaysWhyInOneLine) {
    std::string message;
    ASSERT_TRUE(browser().load(indexOf("Gamma Lead"), message));
    const double cutoff = controller->getParamNormalized(kCutoff);
    const std::vector<uint8_t> good = presetBytes({{{"VCF", "Cutoff"}, 0.5}});
    std::vector<uint8_t> outOfRange = good;
    // The first value of the state (VCO 1 Waveform, a float 0…1) made 7.
    const float seven = 7.0f;
    // Overwrites four bytes at offset 68 and leaves the length alone, so the file differs from the
    // good one in this value only.
    std::memcpy(outOfRange.data() + 48 + 4 + 16, &seven, 4);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
        {"foreign", presetBytes({}, ids::kControllerWithUI)},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"a value out of range", outOfRange},
    };
    for (const auto& c : cases) {
        writeFile(user / "Bad" / "Broken.vstpreset", c.bytes);
        // Loading Gamma Lead, and nothing else so far, has recorded edits; without clearing, the
        // emptiness check below would count those.
        handler.calls.clear();
        // indexOf finds "Broken" although its content is unusable, so a preset is listed without
        // having to be loadable.
        EXPECT_FALSE(browser().load(indexOf("Broken"), message)) << c.what;
        // rfind with position 0 can match only at the very start, which makes this a "begins with"
        // test; the reason that follows is free to vary.
        EXPECT_EQ(message.rfind("Cannot load \"Broken\": ", 0), 0u) << c.what << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
        EXPECT_TRUE(handler.calls.empty()) << c.what;
        EXPECT_EQ(controller->getParamNormalized(kCutoff), cutoff) << c.what;
        EXPECT_EQ(currentName(), "Gamma Lead") << c.what;
    }
    // Browsing steps past it: "Broken" (user, category "Bad") comes before "My Pad".
    ASSERT_TRUE(browser().load(indexOf("Gamma Lead"), message));
    // The order is now Alpha Bass, Beta Bass, Gamma Lead, Broken, My Pad. The first step fails on
    // Broken and keeps Gamma Lead current, yet the browser remembers how far it got, so the second
    // step reaches My Pad. Starting again from Gamma Lead each time would get stuck here. The way
    // back works alike.
    EXPECT_FALSE(browser().step(+1, message));
    EXPECT_EQ(currentName(), "Gamma Lead");
    EXPECT_TRUE(browser().step(+1, message)) << message;
    EXPECT_EQ(currentName(), "My Pad");
    EXPECT_FALSE(browser().step(-1, message));
    EXPECT_TRUE(browser().step(-1, message));
    EXPECT_EQ(currentName(), "Gamma Lead");
}

// Modified is a comparison with the preset's values, not a flag raised by an edit: once each
// changed parameter is back at its preset value, the mark goes away.
TEST_F(PresetBrowserTest, ModifiedWhileAnyParameterDiffersFromThePreset) {
    std::string message;
    ASSERT_TRUE(browser().load(indexOf("Alpha Bass"), message));
    const double cutoff = controller->getParamNormalized(kCutoff);
    EXPECT_FALSE(browser().isModified());
    controller->setParamNormalized(kCutoff, 0.8);
    EXPECT_TRUE(controller->presetBrowser().isModified());
    controller->setParamNormalized(kResonance, 0.1);
    controller->setParamNormalized(kCutoff, cutoff);
    EXPECT_TRUE(controller->presetBrowser().isModified()) << "resonance still differs";
    // Alpha Bass sets only the cutoff, so its resonance is the default; reading it from the file
    // avoids repeating that default here.
    controller->setParamNormalized(kResonance, valuesOf(factory / "Bass" / "Alpha Bass.vstpreset").at(kResonance));
    EXPECT_FALSE(controller->presetBrowser().isModified());
}

// Lengths up to 31 pass and 32 is refused. Factory names match regardless of case, while a user
// preset is replaced only on an exact match, so "my pad" counts as new beside "My Pad".
TEST_F(PresetBrowserTest, NamesThatCanBeSaved) {
    using Check = PresetBrowser::NameCheck;
    const struct {
        std::string name;
        Check check;
    } cases[] = {
        {"Fresh Sound", Check::kNew},      {std::string(31, 'x'), Check::kNew},
        {std::string(32, 'x'), Check::kInvalid}, {"", Check::kInvalid},
        {"a/b", Check::kInvalid},          {"a\\b", Check::kInvalid},
        {".hidden", Check::kInvalid},      {" lead", Check::kInvalid},
        {"tab\there", Check::kInvalid},    {"Alpha Bass", Check::kFactory},
        {"alpha BASS", Check::kFactory},    {"my pad", Check::kNew},
        {"My Pad", Check::kReplaces},
    };
    for (const auto& c : cases) EXPECT_EQ(browser().checkName(c.name), c.check) << "\"" << c.name << "\"";
}

TEST_F(PresetBrowserTest, SavesTheSoundIntoTheCurrentCategoryAndLoadsItBack) {
    std::string message;
    ASSERT_TRUE(browser().load(indexOf("Beta Bass"), message));
    // Beta Bass has cutoff 0.3 and Poly-mode 0. Changing both means the later reload can succeed
    // only if the saved file carries the edited sound rather than the preset it started from.
    controller->setParamNormalized(kCutoff, 0.625);
    controller->setParamNormalized(kPolyMode, 1.0);
    ASSERT_TRUE(browser().save("Fresh Sound", message)) << message;
    const fs::path file = user / "Bass" / "Fresh Sound.vstpreset";
    ASSERT_TRUE(fs::exists(file));
    // Appends to a copy of the path, giving "Fresh Sound.vstpreset.saving". No file of that name
    // may remain beside the finished preset.
    EXPECT_FALSE(fs::exists(fs::path(file) += ".saving"));
    EXPECT_EQ(currentName(), "Fresh Sound");
    EXPECT_FALSE(browser().isModified());
    for (const auto& [tag, value] : valuesOf(file))
        EXPECT_NEAR(value, controller->getParamNormalized(tag), 1e-6) << tag;

    // Moves the sound away from the saved one first; otherwise the values checked after the reload
    // would already be in place.
    ASSERT_TRUE(browser().load(indexOf("Gamma Lead"), message));
    handler.calls.clear();
    ASSERT_TRUE(browser().load(indexOf("Fresh Sound"), message)) << message;
    EXPECT_EQ(handler.calls.size(), 3u * 78u);
    EXPECT_NEAR(controller->getParamNormalized(kCutoff), 0.625, 1e-6);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kPolyMode), 1.0);
    // Without a current preset a new one goes to "User".
    ASSERT_TRUE(browser().remove(indexOf("Fresh Sound"), message));
    ASSERT_TRUE(browser().save("Loose", message));
    EXPECT_TRUE(fs::exists(user / "User" / "Loose.vstpreset"));
}

TEST_F(PresetBrowserTest, FactoryNamesAreRefusedAndAUserPresetIsReplacedWhereItIs) {
    std::string message;
    ASSERT_TRUE(browser().load(indexOf("Alpha Bass"), message));
    // The refusal has to leave the factory file untouched, and an unchanged write time shows that
    // even a rewrite with equal content did not happen.
    const auto before = fs::last_write_time(factory / "Bass" / "Alpha Bass.vstpreset");
    EXPECT_FALSE(browser().save("Alpha Bass", message));
    EXPECT_EQ(message, "\"Alpha Bass\" is a factory preset's name; factory presets cannot be overwritten");
    EXPECT_EQ(fs::last_write_time(factory / "Bass" / "Alpha Bass.vstpreset"), before);
    EXPECT_EQ(valuesOf(user / "Bass" / "Alpha Bass.vstpreset").at(kCutoff),
              valuesOf(factory / "Bass" / "Alpha Bass.vstpreset").at(kCutoff));

    // "My Pad" lives in Pad; saved from a Bass preset it stays there.
    ASSERT_TRUE(browser().save("My Pad", message)) << message;
    EXPECT_FALSE(fs::exists(user / "Bass" / "My Pad.vstpreset"));
    // The file held cutoff 0.9; after saving the Alpha Bass sound over it, it holds 0.2. The
    // tolerance covers the value's trip through a float.
    EXPECT_NEAR(valuesOf(user / "Pad" / "My Pad.vstpreset").at(kCutoff), controller->getParamNormalized(kCutoff), 1e-6);
}

TEST_F(PresetBrowserTest, DeletesOnlyUserPresets) {
    std::string message;
    EXPECT_FALSE(browser().remove(indexOf("Gamma Lead"), message));
    EXPECT_TRUE(fs::exists(factory / "Lead" / "Gamma Lead.vstpreset"));
    ASSERT_TRUE(browser().load(indexOf("My Pad"), message));
    ASSERT_TRUE(browser().remove(indexOf("My Pad"), message)) << message;
    // Pad held just this one preset, and the emptied category folder goes with it. The user folder
    // above it stays.
    EXPECT_FALSE(fs::exists(user / "Pad"));
    EXPECT_TRUE(fs::exists(user));
    EXPECT_EQ(currentName(), "(none)");
    EXPECT_EQ(browser().entries().size(), 3u);
}

// Recognition works by value alone: the parameters are set one at a time, with no file or name
// given. Gamma Lead is found because no other preset here has resonance 0.7 with the rest at
// default.
TEST_F(PresetBrowserTest, AReopenedSoundIsKnownAsItsPreset) {
    // The host restores a project whose sound is Gamma Lead's: no preset was
    // loaded in this controller, but its values say which.
    for (const auto& [tag, value] : valuesOf(factory / "Lead" / "Gamma Lead.vstpreset"))
        controller->setParamNormalized(tag, value);
    browser(); // what opening the editor does: the folders listed again
    EXPECT_EQ(currentName(), "Gamma Lead");
    EXPECT_FALSE(controller->presetBrowser().isModified());
}

TEST_F(PresetBrowserTest, AStateTheHostSetsIsNamedByThePresetItIs) {
    std::string message;
    ASSERT_TRUE(browser().load(indexOf("Alpha Bass"), message));
    // The host's own preset list, undo or a project: the component state
    // reaches the controller whole.
    const auto setState = [&](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string why;
        // A host hands over the component state, not the preset file around it, so the state is
        // taken out first. A failed ASSERT below leaves this lambda only, not the test.
        const auto state = presets::presetComponentState(bytes, why);
        ASSERT_TRUE(state) << why;
        // owned takes over the reference that new created, so the stream is freed when the pointer
        // goes out of scope.
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        int32 written = 0;
        stream->write(const_cast<uint8_t*>(state->data()), static_cast<int32>(state->size()), &written);
        // Writing leaves the position at the end; without going back, the controller would find
        // nothing to read.
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(controller->setComponentState(stream), kResultOk);
    };
    setState(user / "Pad" / "My Pad.vstpreset");
    // No rescan happens between setting the state and asking, so setComponentState itself has to
    // bring about the new current preset.
    EXPECT_EQ(currentName(), "My Pad");
    EXPECT_FALSE(controller->presetBrowser().isModified());
    // A state that is no preset's leaves the last one current, marked.
    writeFile(root / "elsewhere.vstpreset", presetBytes({{{"VCF", "Cutoff"}, 0.55}}));
    // The file lies outside both preset folders and no listed preset has cutoff 0.55, so there is
    // nothing to match.
    setState(root / "elsewhere.vstpreset");
    EXPECT_EQ(currentName(), "My Pad");
    EXPECT_TRUE(controller->presetBrowser().isModified());
}

// The bar's own flow on the editor's tree (no window).
struct PresetBarTest : PresetFixture {
    ambrel::ui::Editor* editor = nullptr;
    PresetBar* bar = nullptr;
    void SetUp() override {
        // The controller must exist and be initialized before it can be asked for a view.
        PresetFixture::SetUp();
        editor = dynamic_cast<ambrel::ui::Editor*>(controller->createView("editor"));
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->buildViewTree());
        // Fetched after the tree is built, as the bar is one of its views. The fixture only
        // borrows the pointer and does not release it.
        bar = controller->getPresetBar();
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        // The editor is null when SetUp stopped before obtaining it. Otherwise its tree is
        // released first, then the editor, and only then the controller that created it.
        if (editor) {
            editor->releaseViewTree();
            editor->release();
        }
        PresetFixture::TearDown();
    }
};

TEST_F(PresetBarTest, ShowsTheNameWithAMarkWhileTheSoundDiffers) {
    EXPECT_EQ(bar->shownName(), "No preset");
    bar->next();
    EXPECT_EQ(bar->shownName(), "Alpha Bass");
    controller->setParamNormalized(kCutoff, 0.9);
    // The name stays although 0.9 is also My Pad's cutoff: changing a parameter marks the current
    // preset and does not pick another.
    EXPECT_EQ(bar->shownName(), "Alpha Bass *");
    // Stepping works from the edited sound too. Alpha Bass is first, so this wraps to the last
    // preset, and loading it replaces the edit, which clears the mark.
    bar->previous();
    EXPECT_EQ(bar->shownName(), "My Pad");
    bar->choose(indexOf("Gamma Lead"));
    EXPECT_EQ(bar->shownName(), "Gamma Lead");
    EXPECT_TRUE(bar->message().empty());
}

// Walks the bar through its modes: naming, still naming after a refusal, confirming a replacement,
// then browsing again whichever way the question is answered.
TEST_F(PresetBarTest, SavingAsksForANameAndBeforeReplacing) {
    bar->next();
    bar->startSaving();
    ASSERT_EQ(bar->mode(), PresetBar::Mode::kNaming);
    // The cast gives both sides the same pointer type. Focus belongs to the name field while
    // naming and is dropped as soon as the question replaces it.
    EXPECT_EQ(editor->getFrame()->getFocusView(), static_cast<ambrel::ui::View*>(bar->nameEntry()));
    bar->commitName("Beta Bass");
    EXPECT_EQ(bar->mode(), PresetBar::Mode::kNaming) << "a refused name keeps the field open";
    EXPECT_NE(bar->message().find("factory preset"), std::string::npos) << bar->message();

    bar->commitName("My Pad");
    ASSERT_EQ(bar->mode(), PresetBar::Mode::kConfirmReplace);
    EXPECT_EQ(editor->getFrame()->getFocusView(), nullptr);
    const auto before = valuesOf(user / "Pad" / "My Pad.vstpreset");
    bar->answer(false);
    EXPECT_EQ(bar->mode(), PresetBar::Mode::kBrowse);
    EXPECT_EQ(valuesOf(user / "Pad" / "My Pad.vstpreset"), before);

    bar->startSaving();
    bar->commitName("My Pad");
    bar->answer(true);
    EXPECT_EQ(bar->shownName(), "My Pad");
    EXPECT_EQ(bar->message(), "Saved \"My Pad\"");
    // The current sound is Alpha Bass with cutoff 0.2, whereas the file held 0.9, so a real
    // replacement has to change the values read back.
    EXPECT_NE(valuesOf(user / "Pad" / "My Pad.vstpreset"), before);

    bar->startSaving();
    // Cancelling must also leave no text behind, including the "Saved" message from the step
    // before.
    bar->cancelNaming();
    EXPECT_EQ(bar->mode(), PresetBar::Mode::kBrowse);
    EXPECT_TRUE(bar->message().empty());
}

TEST_F(PresetBarTest, DeletingAsksFirstAndIsNotOfferedForFactoryPresets) {
    bar->next(); // Alpha Bass, a factory preset
    // For a factory preset the request is ignored: the bar stays in browse mode and no question
    // comes up.
    bar->startDeleting();
    EXPECT_EQ(bar->mode(), PresetBar::Mode::kBrowse);
    bar->choose(indexOf("My Pad"));
    bar->startDeleting();
    ASSERT_EQ(bar->mode(), PresetBar::Mode::kConfirmDelete);
    EXPECT_EQ(bar->message(), "Delete the user preset \"My Pad\"?");
    bar->answer(false);
    EXPECT_TRUE(fs::exists(user / "Pad" / "My Pad.vstpreset"));
    // Declining left My Pad current, so the question can be asked again without choosing the
    // preset anew.
    bar->startDeleting();
    bar->answer(true);
    EXPECT_FALSE(fs::exists(user / "Pad" / "My Pad.vstpreset"));
    EXPECT_EQ(bar->shownName(), "No preset");
    EXPECT_EQ(bar->message(), "Deleted \"My Pad\"");
}

} // namespace
