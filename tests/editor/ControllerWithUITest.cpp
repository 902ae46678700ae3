/*
 * Drives the plug-in's edit controller and the editor it creates inside one process, with no host:
 * the tests play the host's part by setting parameters, passing state streams, sending keys and
 * firing the frame's timer. Every fixture test starts from a new controller, and most of them open
 * an editor, change something through the controller and read the result back from the view tree.
 * The controller hands out pointers to views that belong to the open editor, so much of the
 * checking concerns what happens to them and to the remembered values when an editor closes and
 * another opens.
 */
#include "editor/ControllerWithUI.h"

#include "editor/CADSRControl.h"
#include "editor/CADSRView.h"
#include "editor/CVCFView.h"
#include "editor/ui/Editor.h"
#include "editor/ui/HostKeys.h"
#include "editor/ui/TextEntry.h"
#include "editor/ui/OnOffButton.h"
#include "editor/ui/Slider.h"
#include "editor/ui/TextLabel.h"
#include "editor/ui/Frame.h"
#include "params/ParamInfo.h"
#include "params/ParamRows.h"
#include "support/RecordingComponentHandler.h"

#include "base/source/fstreamer.h"
#include "public.sdk/source/common/memorystream.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <chrono>
#include <thread>

#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

namespace {

// ParamID is unsigned while the views report their tags as int32_t, which is why the comparisons
// below cast these constants.
constexpr ParamID kModFxMode = param::modFx::mode.tag;
constexpr ParamID kLfo1TempoSync = param::lfo1::tempoSync.tag;
constexpr ParamID kLfo1Rate = param::lfo1::rate.tag;
constexpr ParamID kLfo2TempoSync = param::lfo2::tempoSync.tag;
constexpr ParamID kDelayTempoSync = param::delay::tempoSync.tag;
constexpr ParamID kVcfCutoff = param::vcf::cutoff.tag;

// The controller with the resources taken from the source tree.
class TestController : public ControllerWithUI {
public:
    // Public so that a test can change it; the change takes effect at the next call of
    // resourcesDirectory, so it has to come before createView.
    std::string resources = AMBREL_SOURCE_RESOURCES;

protected:
    std::string resourcesDirectory() override { return resources; }
};

// Owns the single reference that new gives the controller. When initialize fails in SetUp, gtest
// skips the test body but still runs TearDown.
struct Fixture : ::testing::Test {
    TestController* controller = nullptr;
    void SetUp() override {
        controller = new TestController();
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    }
    void TearDown() override {
        // terminate has to come first, since release drops the fixture's reference and may delete
        // the object.
        controller->terminate();
        controller->release();
    }
    // Returns an editor with its views built, which the caller must hand to closeEditor. Fatal
    // assertions need a void function, so a failure here is recorded with EXPECT and the caller
    // checks for null itself before going on.
    ambrel::ui::Editor* openEditor() {
        auto* view = controller->createView("editor");
        auto* editor = dynamic_cast<ambrel::ui::Editor*>(view);
        EXPECT_NE(editor, nullptr);
        if (editor) {
            EXPECT_TRUE(editor->buildViewTree());
        }
        return editor;
    }
    // Takes the views down before the editor's reference is dropped. Pointers obtained from
    // viewsOf or from the controller's getters must not be followed after this.
    void closeEditor(ambrel::ui::Editor* editor) {
        editor->releaseViewTree();
        editor->release();
    }
    // Collects the views whose dynamic type is T or derives from it, so asking for a base such as
    // Control also finds sliders. The pointers are borrowed from the tree and stay in the order of
    // forEachView.
    template <typename T> std::vector<T*> viewsOf(ambrel::ui::Editor* editor) {
        std::vector<T*> found;
        editor->getFrame()->forEachView([&](ambrel::ui::View* v) {
            if (auto* t = dynamic_cast<T*>(v)) {
                found.push_back(t);
            }
        });
        return found;
    }
};

using ControllerWithUITest = Fixture;

TEST_F(ControllerWithUITest, OpensTheEditorByItsNameOnlyAtZoomThree) {
    EXPECT_EQ(controller->createView("Editor"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    auto* view = controller->createView("editor");
    auto* editor = dynamic_cast<ambrel::ui::Editor*>(view);
    ASSERT_NE(editor, nullptr);
    // Zoom 3.0 is what the menu calls 100%, and the other labels are the factor divided by 3 with
    // the fraction cut off: 2.0 gives 66.67 and reads 66%, 2.4 gives 80%, 4.0 gives 133%.
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 3.0);
    EXPECT_EQ(editor->getAllowedZoomFactors(), (std::vector<double>{2.0, 2.4, 3.0, 4.0}));
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);

    const auto menu = editor->contextMenu();
    // Fatal, because menu[0] is read straight after.
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "UI Zoom");
    std::vector<std::string> labels;
    std::vector<bool> checks;
    for (const auto& item : menu[0].submenu) {
        labels.push_back(item.title);
        checks.push_back(item.checked);
        EXPECT_EQ(item.category, "Zoom");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"66%", "80%", "100%", "133%"}));
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true, false}));
    // No view tree was built in this test, so releasing the view is enough.
    view->release();
}

TEST_F(ControllerWithUITest, NoEditorWithoutTheBundleResources) {
    // An empty directory makes createView answer null instead of returning an editor without
    // content.
    controller->resources.clear();
    EXPECT_EQ(controller->createView("editor"), nullptr);
}

TEST_F(ControllerWithUITest, ModFxCaptionFollowsTheMode) {
    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ambrel::ui::TextLabel* label = controller->getModFxParamLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), "Mix");
    // The mode switches at half: 0.5 already counts as mode 1 and 0.49 as mode 0. Each case
    // differs in mode from the one before it, so a caption that failed to update would show up at
    // every step.
    const struct {
        double value;
        const char* text;
        int32 mode;
    } cases[] = {{1.0, "Resonance", 1}, {0.0, "Mix", 0}, {0.5, "Resonance", 1}, {0.49, "Mix", 0}};
    for (const auto& c : cases) {
        controller->setParamNormalized(kModFxMode, c.value);
        EXPECT_EQ(label->getText(), c.text) << c.value;
        EXPECT_EQ(controller->getModFxMode(), c.mode) << c.value;
    }
    closeEditor(editor);
    // The label went with the tree, so the controller has to forget it; the local pointer is stale
    // from here on and is not used again.
    EXPECT_EQ(controller->getModFxParamLabel(), nullptr);
    // The mode is kept while closed and shown by the next editor.
    controller->setParamNormalized(kModFxMode, 1.0);
    editor = openEditor();
    ASSERT_NE(controller->getModFxParamLabel(), nullptr);
    EXPECT_EQ(controller->getModFxParamLabel()->getText(), "Resonance");
    closeEditor(editor);
}

TEST_F(ControllerWithUITest, TempoSyncSwitchesTheSlidersBetweenContinuousAndStepped) {
    // Set before the editor exists, to show that a new slider takes its stepping from the current
    // flag: LFO 1 opens with 11 steps while LFO 2, whose flag was left alone, opens continuous
    // with 0.
    controller->setParamNormalized(kLfo1TempoSync, 1.0);
    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(controller->getLfo1RateSlider(), nullptr);
    ASSERT_NE(controller->getLfo2RateSlider(), nullptr);
    ASSERT_NE(controller->getDelayTimeLSlider(), nullptr);
    ASSERT_NE(controller->getDelayTimeRSlider(), nullptr);
    EXPECT_EQ(controller->getLfo1RateSlider()->getTag(), static_cast<int32_t>(kLfo1Rate));
    EXPECT_EQ(controller->getLfo1RateSlider()->getDiscreteSteps(), 11);
    EXPECT_EQ(controller->getLfo2RateSlider()->getDiscreteSteps(), 0);

    controller->setParamNormalized(kLfo1TempoSync, 0.0);
    EXPECT_EQ(controller->getLfo1RateSlider()->getDiscreteSteps(), 0);
    controller->setParamNormalized(kLfo2TempoSync, 1.0);
    EXPECT_EQ(controller->getLfo2RateSlider()->getDiscreteSteps(), 11);
    // One flag serves both delay times, so the left and the right slider must change together.
    controller->setParamNormalized(kDelayTempoSync, 1.0);
    EXPECT_EQ(controller->getDelayTimeLSlider()->getDiscreteSteps(), 9);
    EXPECT_EQ(controller->getDelayTimeRSlider()->getDiscreteSteps(), 9);

    closeEditor(editor);
    EXPECT_EQ(controller->getLfo1RateSlider(), nullptr);
    EXPECT_EQ(controller->getDelayTimeLSlider(), nullptr);
    // With the editor closed the flags still follow (nothing else is touched).
    controller->setParamNormalized(kDelayTempoSync, 0.0);
    // Both flags were on when the editor closed, so the zeros read below can come only from
    // changes made while no slider existed.
    controller->setParamNormalized(kLfo2TempoSync, 0.0);
    editor = openEditor();
    EXPECT_EQ(controller->getDelayTimeLSlider()->getDiscreteSteps(), 0);
    EXPECT_EQ(controller->getLfo2RateSlider()->getDiscreteSteps(), 0);
    closeEditor(editor);
}

TEST_F(ControllerWithUITest, OneFilterViewServesParameterChangesAndTheNextEditor) {
    EXPECT_FALSE(controller->hasVcfView());
    controller->setParamNormalized(kVcfCutoff, 0.25);
    // Available without an editor. The pointer is kept to compare addresses: a second parameter
    // change must not replace the view, and the editor must put this same one into its tree.
    VSTGUI::CVCFView* first = controller->getVcfView();
    ASSERT_NE(first, nullptr);
    controller->setParamNormalized(kVcfCutoff, 0.5);
    EXPECT_EQ(controller->getVcfView(), first);

    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const auto filterViews = viewsOf<VSTGUI::CVCFView>(editor);
    ASSERT_EQ(filterViews.size(), 1u);
    EXPECT_EQ(filterViews[0], first);
    closeEditor(editor);
    // Closing the editor also ends the controller's hold on the view, even though it was made
    // before the editor opened.
    EXPECT_FALSE(controller->hasVcfView());
}

TEST_F(ControllerWithUITest, TheTreeHoldsEnvelopeViewsAndMouseDownButtons) {
    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const auto envelopes = viewsOf<VSTGUI::CADSRView>(editor);
    ASSERT_EQ(envelopes.size(), 3u);
    std::vector<int32_t> attackTags;
    // Control 0 of an envelope view is its attack, which tells the three envelopes apart.
    for (auto* envelope : envelopes) attackTags.push_back(envelope->getControl(0)->getTag());
    // Sorting makes the check independent of the order of the views in the tree. The expected list
    // is not sorted, so it relies on the attack tags rising from eg1 to eg3.
    std::sort(attackTags.begin(), attackTags.end());
    EXPECT_EQ(attackTags, (std::vector<int32_t>{static_cast<int32_t>(param::eg1::attack.tag),
                                                 static_cast<int32_t>(param::eg2::attack.tag),
                                                 static_cast<int32_t>(param::eg3::attack.tag)}));
    const auto buttons = viewsOf<ambrel::ui::OnOffButton>(editor);
    // Without this the loop below would pass on an empty list.
    EXPECT_FALSE(buttons.empty());
    for (auto* button : buttons) EXPECT_EQ(button->getStyle(), ambrel::ui::OnOffButton::kPreListenerUpdate);
    closeEditor(editor);
}

} // namespace

namespace {
// A controller state written by hand: the header, then records.
struct StateBytes {
    // Must be declared before the streamer: members are initialised in order of declaration, and
    // out is built on this stream. owned takes over the reference from new, so the stream lives as
    // long as the struct.
    IPtr<MemoryStream> memory = owned(new MemoryStream());
    IBStreamer out{memory, kLittleEndian};
    // Returns the struct itself, so that a whole state can be written as one chain in stream
    // order.
    StateBytes& i32(int32 v) {
        out.writeInt32(v);
        return *this;
    }
    StateBytes& f64(double v) {
        out.writeDouble(v);
        return *this;
    }
    // Writing leaves the position at the end, so the stream is set back to its start before
    // setState reads it. The returned pointer is borrowed and valid while this struct lives.
    IBStream* rewound() {
        memory->seek(0, IBStream::kIBSeekSet, nullptr);
        return memory;
    }
};
// Starts the skipped, chosen and cut streams below; the foreign one begins with another number and
// is refused for it.
constexpr int32 kHeader = 0x41434331;
} // namespace

TEST_F(ControllerWithUITest, ZoomIsKeptInTheControllerState) {
    // Empty, as controllers without a state of their own left it: loads, changes nothing.
    StateBytes empty;
    EXPECT_EQ(controller->setState(empty.rewound()), kResultOk);
    // Zero means that no zoom has been chosen.
    EXPECT_EQ(controller->getRememberedZoom(), 0.0);

    // Unknown records are skipped; a factor the editor does not offer is ignored.
    StateBytes skipped;
    // A record is an id, its length in bytes and then that many bytes; an id of 0 ends the list.
    // Here record 7 announces 3 bytes, and a reader that skipped any other number would misread
    // the id of the zoom record that follows.
    skipped.i32(kHeader).i32(7).i32(3);
    for (int8 b : {1, 2, 3}) skipped.out.writeInt8(b);
    // Record 1 holds the zoom as a double of 8 bytes. 2.7 lies between the offered 2.4 and 3.0 and
    // is dropped rather than rounded to either, yet the state as a whole still loads.
    skipped.i32(1).i32(8).f64(2.7).i32(0);
    EXPECT_EQ(controller->setState(skipped.rewound()), kResultOk);
    EXPECT_EQ(controller->getRememberedZoom(), 0.0);

    StateBytes chosen;
    chosen.i32(kHeader).i32(1).i32(8).f64(4.0).i32(0);
    ASSERT_EQ(controller->setState(chosen.rewound()), kResultOk);
    EXPECT_EQ(controller->getRememberedZoom(), 4.0);

    // Written back, and read by another controller.
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    ASSERT_EQ(controller->getState(saved), kResultOk);
    // getState leaves the position behind the last byte written, so the other controller would
    // otherwise find nothing to read.
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    auto other = owned(new TestController());
    ASSERT_EQ(other->initialize(nullptr), kResultOk);
    EXPECT_EQ(other->setState(saved), kResultOk);
    EXPECT_EQ(other->getRememberedZoom(), 4.0);
    other->terminate();

    // Foreign or cut streams are refused and keep the zoom.
    StateBytes foreign;
    foreign.i32(1234).i32(0);
    EXPECT_EQ(controller->setState(foreign.rewound()), kResultFalse);
    StateBytes cut;
    // Announces 8 bytes and ends before them. The load fails, and the 4.0 accepted earlier must
    // survive it.
    cut.i32(kHeader).i32(1).i32(8);
    EXPECT_EQ(controller->setState(cut.rewound()), kResultFalse);
    EXPECT_EQ(controller->getRememberedZoom(), 4.0);

    // The next editor opens at the remembered zoom and the host's content scale does not move it.
    ambrel::ui::Editor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getZoomFactor(), 4.0);
    // A scale of 0.75 would lead to 2.4 if no zoom were remembered. The call still answers
    // kResultTrue although the zoom stays.
    EXPECT_EQ(editor->setContentScaleFactor(0.75f), kResultTrue);
    EXPECT_EQ(editor->getZoomFactor(), 4.0);
    closeEditor(editor);
}

// Without a chosen zoom the editor follows the host's content scale: the
// allowed factor nearest to 3 x scale.
TEST_F(ControllerWithUITest, FirstOpenFollowsTheContentScale) {
    // Worked through: 1.25 asks for 3.75, nearest to 4.0; 0.75 asks for 2.25, closer to 2.4 than
    // to 2.0; 2.0 asks for 6.0 and 0.5 for 1.5, which end at the largest and the smallest factor.
    const std::pair<float, double> cases[] = {{1.0f, 3.0}, {1.25f, 4.0}, {2.0f, 4.0}, {0.75f, 2.4}, {0.5f, 2.0}};
    for (const auto& [scale, zoom] : cases) {
        // A new editor for each case. A zoom taken from the content scale must not be remembered,
        // or the cases after it would stay at that factor.
        ambrel::ui::Editor* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        // Asks for the interface by query, as a host does. The pointer holds a reference of its
        // own until the end of the pass, beyond closeEditor.
        FUnknownPtr<IPlugViewContentScaleSupport> support(static_cast<IPlugView*>(editor));
        ASSERT_TRUE(support);
        EXPECT_EQ(support->setContentScaleFactor(scale), kResultTrue);
        EXPECT_EQ(editor->getZoomFactor(), zoom) << scale;
        ViewRect size;
        editor->getSize(&size);
        // The view's width is the unscaled template's width times the zoom, rounded to the nearest
        // pixel.
        EXPECT_EQ(size.getWidth(), static_cast<int32>(std::lround(editor->templateSize().width() * zoom)));
        closeEditor(editor);
    }
}

// Readouts are the controller's texts, and follow the parameters they depend
// on: the synced LFO rate reads as a note length, the effect rate follows the
// effect mode.
TEST_F(ControllerWithUITest, ReadoutsShowUnitsAndFollowTheirSwitches) {
    ambrel::ui::Editor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ambrel::ui::Slider* rate = controller->getLfo1RateSlider();
    ASSERT_NE(rate, nullptr);
    ambrel::ui::Control* modFxRate = nullptr;
    // The control is found by its parameter tag, whatever kind of control it is.
    for (auto* c : viewsOf<ambrel::ui::Control>(editor))
        if (c->getTag() == static_cast<int32_t>(param::modFx::rate.tag)) modFxRate = c;
    ASSERT_NE(modFxRate, nullptr);

    // The rate parameter itself is not touched in this test, so the sync flag alone accounts for
    // the change of text and for its return.
    EXPECT_STREQ(rate->getValueText(), "6.09 Hz");
    controller->setParamNormalized(kLfo1TempoSync, 1.0);
    EXPECT_STREQ(rate->getValueText(), "1/4");
    controller->setParamNormalized(kLfo1TempoSync, 0.0);
    EXPECT_STREQ(rate->getValueText(), "6.09 Hz");

    EXPECT_STREQ(modFxRate->getValueText(), "1.90 Hz");
    // Again only the switch moves: the same normalized rate stands for 1.90 Hz in one mode and
    // 0.510 Hz in the other.
    controller->setParamNormalized(kModFxMode, 1.0);
    EXPECT_STREQ(modFxRate->getValueText(), "0.510 Hz");
    closeEditor(editor);
}

// The editor's menu of a parameter: "Enter value…" for views that take typed
// values (it opens the field on the parameter), "Reset to default", then the zoom.
TEST_F(ControllerWithUITest, ParameterMenuItems) {
    ambrel::ui::Editor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const auto titles = [&](int32_t tag, bool typed) {
        std::vector<std::string> out;
        for (const auto& item : editor->contextMenu(tag, typed)) out.push_back(item.title);
        return out;
    };
    // Tag -1 stands for no parameter, which leaves just the zoom menu even where typed values are
    // allowed.
    EXPECT_EQ(titles(-1, true), (std::vector<std::string>{"UI Zoom"}));
    EXPECT_EQ(titles(static_cast<int32_t>(kVcfCutoff), false), (std::vector<std::string>{"Reset to default", "UI Zoom"}));
    EXPECT_EQ(titles(static_cast<int32_t>(kVcfCutoff), true),
              (std::vector<std::string>{"Enter value\u2026", "Reset to default", "UI Zoom"}));
    editor->executeMenuItem(kVcfCutoff, ambrel::ui::Editor::kEnterValueItem);
    EXPECT_EQ(editor->getValueEntryTag(), static_cast<int32_t>(kVcfCutoff));
    editor->closeValueEntry();

    // Moves the cutoff away from its default of 0.75, so that the reset has something to undo.
    controller->setParamNormalized(kVcfCutoff, 0.1);
    editor->executeMenuItem(kVcfCutoff, ambrel::ui::Editor::kResetItem);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kVcfCutoff), 0.75);
    // Zoom items are numbered from kZoomItemBase in the order of the allowed factors, so index 1
    // is 2.4. A zoom picked here is remembered, unlike one that follows the content scale.
    editor->executeMenuItem(kVcfCutoff, ambrel::ui::Editor::kZoomItemBase + 1);
    EXPECT_EQ(editor->getZoomFactor(), 2.4);
    EXPECT_EQ(controller->getRememberedZoom(), 2.4);
    closeEditor(editor);
}

namespace {
// The normalized value a text means to the controller.
ParamValue meaning(Controller& controller, ParamID tag, const char* text) {
    // Zero-filled, and the loop writes at most indices 0 to 126, so the text stays terminated.
    // Each char is widened as it is, which suits plain ASCII.
    String128 wide{};
    for (int i = 0; text[i] && i < 127; ++i) wide[i] = static_cast<TChar>(text[i]);
    // Outside the normalized range of 0 to 1, so a conversion that wrote nothing cannot pass for a
    // real value.
    ParamValue value = -1;
    EXPECT_EQ(controller.getParamValueByString(tag, wide, value), kResultOk) << text;
    return value;
}
} // namespace

// Keys a host passes on reach the value field, and only the keys it uses
// answer kResultTrue. Typed text and Enter set the value the text means as
// one edit; Escape, or the focus going elsewhere (a click), close the field
// without one; a text that is no value edits nothing, and the field takes
// no more keys until it closes by itself.
TEST_F(ControllerWithUITest, HostKeysReachTheValueField) {
    using namespace ambrel::ui::hostkey;
    RecordingHandler handler;
    controller->setComponentHandler(&handler);
    ambrel::ui::Editor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // A key arrives either as a character with code 0 or as a key code with character 0; the third
    // argument, the modifiers, stays 0.
    const auto press = [&](char16 c, int16 code = 0) { return editor->onKeyDown(c, code, 0); };
    const auto type = [&](const std::string& text) {
        for (char c : text) {
            EXPECT_EQ(press(static_cast<char16>(c)), kResultTrue) << c;
            EXPECT_EQ(editor->onKeyUp(static_cast<char16>(c), 0, 0), kResultTrue) << c;
        }
    };
    // The assertion inside leaves only this lambda, not the test.
    const auto open = [&](ParamID tag) {
        editor->executeMenuItem(tag, ambrel::ui::Editor::kEnterValueItem);
        ASSERT_EQ(editor->getValueEntryTag(), static_cast<int32_t>(tag));
    };
    EXPECT_EQ(press('a'), kResultFalse) << "a key while no field is open";

    const struct {
        ParamID tag;
        const char* typed;
    } typedValues[] = {{kVcfCutoff, "1.2k"}, {param::eg1::attack.tag, "350 ms"}, {param::vca::level.tag, "-6 dB"}};
    for (const auto& c : typedValues) {
        SCOPED_TRACE(c.typed);
        // The handler keeps adding to its list, so it is emptied before each case to leave one
        // edit to examine.
        handler.calls.clear();
        open(c.tag);
        EXPECT_TRUE(editor->getValueEntry()->hasSelection()) << "the value's text is not marked";
        // A key the field has no use for must be left to the host and must not disturb the field,
        // which still takes the text typed next.
        EXPECT_EQ(press(0, 40), kResultFalse) << "a function key";
        type(c.typed);
        EXPECT_EQ(press(0, kReturn), kResultTrue);
        EXPECT_EQ(editor->getValueEntry(), nullptr);
        // The expected value comes from the controller's own conversion, so this checks the way
        // from the keys to the edit and not the conversion itself.
        const ParamValue meant = meaning(*controller, c.tag, c.typed);
        // Fatal, since calls[1], the perform between begin and end, is read below.
        ASSERT_EQ(handler.kinds(), (std::vector{RecordingHandler::kBegin, RecordingHandler::kPerform, RecordingHandler::kEnd}));
        EXPECT_EQ(handler.calls[1].tag, c.tag);
        EXPECT_DOUBLE_EQ(handler.calls[1].value, meant);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(c.tag), meant);
    }

    handler.calls.clear();
    // Holds what the loop above typed, to be compared at the end once the abandoned and refused
    // entries are over.
    const ParamValue cutoff = controller->getParamNormalized(kVcfCutoff);
    open(kVcfCutoff);
    type("5");
    EXPECT_EQ(press(0, kEscape), kResultTrue);
    EXPECT_EQ(editor->getValueEntry(), nullptr) << "Escape left the field open";
    open(kVcfCutoff);
    type("5");
    editor->getFrame()->setFocusView(nullptr);
    EXPECT_EQ(editor->getValueEntry(), nullptr) << "the field stayed when the focus went";
    EXPECT_TRUE(handler.calls.empty());

    open(kVcfCutoff);
    type("loud");
    // Enter is sent as a character here and as a key code above; both must be accepted.
    EXPECT_EQ(press('\r'), kResultTrue);
    EXPECT_TRUE(editor->isRefusingValue());
    EXPECT_EQ(editor->getValueEntry()->getText(), "Not a value");
    EXPECT_EQ(press('5'), kResultFalse) << "the refusing field took a key";
    // Waits a little past the refusal time and then fires the timer by hand, as no event loop runs
    // in the test to do it.
    std::this_thread::sleep_for(std::chrono::duration<double>(ambrel::ui::Editor::kRefusalSeconds + 0.1));
    editor->getFrame()->onTimer();
    EXPECT_EQ(editor->getValueEntry(), nullptr) << "the refusal did not close the field";
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(controller->getParamNormalized(kVcfCutoff), cutoff);
    closeEditor(editor);
    // The handler is a local object and TearDown runs after it is gone, so the controller has to
    // let go of it first.
    controller->setComponentHandler(nullptr);
}
