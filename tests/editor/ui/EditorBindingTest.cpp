/*
 * Builds an editor from a small XML description and checks the links between its controls, the
 * controller's parameters and the host. A control's edit goes through the editor to beginEdit,
 * performEdit and endEdit of FakeController and moves other controls with the same tag; a change
 * from the host side goes through setParamNormalized to parameterChanged and only moves controls.
 * RecordingDelegate notes when the editor asks it about views. The tree has to be built with
 * buildViewTree before views can be looked up, and no window is opened.
 */
#include "editor/ui/Editor.h"
#include "editor/ui/EditorDelegate.h"
#include "editor/ui/Frame.h"
#include "editor/ui/Knob.h"
#include "editor/ui/OnOffButton.h"
#include "editor/ui/OptionMenu.h"
#include "editor/ui/SegmentButton.h"
#include "editor/ui/Slider.h"
#include "editor/ui/TextLabel.h"
#include "support/TempDirectory.h"

#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ambrel::ui {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Both ids also appear as tag numbers in kDescription, so the two places have to change together.
constexpr ParamID kCutoff = 10;  // continuous, 20…20000 Hz
constexpr ParamID kMode = 20;    // three entries

// A controller with one continuous and one stepped parameter that records
// what the editor reports to the host.
class FakeController : public EditController {
public:
    // The cutoff starts at 1000 Hz in plain terms. The list parameter has one step fewer than
    // entries, so Saw, Pulse and Noise lie at the normalized values 0, 0.5 and 1.
    FakeController() {
        parameters.addParameter(new RangeParameter(STR16("Cutoff"), kCutoff, STR16("Hz"), 20, 20000, 1000));
        auto* mode = new StringListParameter(STR16("Mode"), kMode);
        mode->appendString(STR16("Saw"));
        mode->appendString(STR16("Pulse"));
        mode->appendString(STR16("Noise"));
        parameters.addParameter(mode);
    }
    std::vector<std::string> calls;
    // Not owned; null until the fixture sets it, and set back to null before the editor is
    // released.
    Editor* editor = nullptr;

    // The three edit overrides don't call the base class, which would pass the edit on to a host's
    // component handler; the recorded words take its place.
    tresult beginEdit(ParamID tag) override {
        calls.push_back("begin " + std::to_string(tag));
        return kResultOk;
    }
    tresult performEdit(ParamID tag, ParamValue v) override {
        char text[64];
        std::snprintf(text, sizeof text, "perform %u %.4f", tag, v);
        calls.push_back(text);
        return kResultOk;
    }
    tresult endEdit(ParamID tag) override {
        calls.push_back("end " + std::to_string(tag));
        return kResultOk;
    }
    // Like the plug-in's controller: every change reaches the open editor.
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue v) override {
        // The base class stores the value first, so an editor that asks the controller during
        // parameterChanged finds the new one.
        tresult r = EditController::setParamNormalized(tag, v);
        if (editor) editor->parameterChanged(tag, v);
        return r;
    }
};

// Records the delegate calls in order and can hand out a custom label.
class RecordingDelegate : public EditorDelegate {
public:
    std::vector<std::string> calls;
    TextLabel* customLabel = nullptr;

    View* createCustomView(const std::string& name, const UIAttributes&, const UIDescription* description,
                           Editor*) override {
        calls.push_back("create " + name);
        EXPECT_NE(description, nullptr);
        // Null for another name makes the editor build the view from its class attribute instead,
        // as happens for "Not Mine" with TextLabel.
        if (name != "Custom Label") return nullptr;
        customLabel = new TextLabel(Rect{});
        return customLabel;
    }
    View* verifyView(View* view, const UIAttributes& attributes, const UIDescription*, Editor*) override {
        const std::string* cls = attributes.getAttributeValue("class");
        const std::string* custom = attributes.getAttributeValue("custom-view-name");
        calls.push_back("verify " + (custom ? *custom : cls ? *cls : std::string("?")));
        if (auto* button = dynamic_cast<OnOffButton*>(view)) button->setStyle(OnOffButton::kPreListenerUpdate);
        return view;
    }
    void willClose(Editor*) override {
        calls.push_back("willClose");
        customLabel = nullptr;
    }
};

// The XML declaration has to be the very first characters, so no line break may follow the opening
// parenthesis. The tree covers the cases the tests need: a tag by name, a tag by number ("10"),
// several controls on one tag, a tag without a parameter (99), and custom views with and without a
// class.
const char* kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<ambrel-ui version="1">
  <colors><color name="panel" rgba="#1c0d05ff"/><color name="accent" rgba="#ff9a2eff"/></colors>
  <fonts><font name="label" font-name="sans-serif" size="3.2"/></fonts>
  <control-tags>
    <control-tag name="Cutoff" tag="10"/>
    <control-tag name="Mode" tag="20"/>
  </control-tags>
  <template name="Editor" size="120, 60" background-color="panel">
    <view class="Container" origin="2, 2" size="100, 50" background-color="panel" title="VCF" font="label">
      <view class="Knob" control-tag="Cutoff" origin="4, 10" size="16, 20" title="Cutoff" color="accent"/>
      <view class="Slider" control-tag="10" origin="24, 10" size="40, 5"/>
      <view class="SegmentButton" control-tag="Mode" origin="24, 20" size="30, 6"/>
      <view class="OptionMenu" control-tag="Mode" origin="24, 30" size="30, 6"/>
      <view class="OnOffButton" control-tag="Mode" origin="60, 30" size="10, 6" title="On"/>
      <view class="Knob" control-tag="99" origin="80, 10" size="16, 20"/>
    </view>
    <view custom-view-name="Custom Label" origin="2, 54" size="40, 5" font="label" title="Label"/>
    <view custom-view-name="Not Mine" class="TextLabel" origin="50, 54" size="40, 5" title="Fallback"/>
  </template>
</ambrel-ui>
)";

class EditorBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        path = dir.file("panel.uidesc");
        dir.write("panel.uidesc", kDescription);
        controller = new FakeController;
        editor = new Editor(controller, "Editor", path, &delegate);
        controller->editor = editor;
    }
    void TearDown() override {
        // Unhooked first, so that a parameter change can't reach a released editor. The editor
        // goes before the controller it was built on.
        controller->editor = nullptr;
        editor->release();
        controller->release();
    }

    // Collects the views of one type, derived types included, in the order forEachView visits
    // them; the tests rely on that order when they take Knob [0] for the cutoff and [1] for tag
    // 99. Needs a built tree, since getFrame is null after a release.
    template <typename T> std::vector<T*> viewsOf() {
        std::vector<T*> found;
        editor->getFrame()->forEachView([&](View* v) {
            if (auto* t = dynamic_cast<T*>(v)) found.push_back(t);
        });
        return found;
    }

    TempDirectory dir;
    std::string path;
    RecordingDelegate delegate;
    FakeController* controller = nullptr;
    Editor* editor = nullptr;
};

TEST_F(EditorBinding, BuildsTheTreeAskingTheDelegateInDocumentOrder) {
    ASSERT_TRUE(editor->buildViewTree());
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_FALSE(editor->isOpen());
    // A container is verified before its children, a custom view is asked for before it is
    // verified, and the template's own view isn't shown to the delegate.
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"verify Container", "verify Knob", "verify Slider", "verify SegmentButton",
                                        "verify OptionMenu", "verify OnOffButton", "verify Knob",
                                        "create Custom Label", "verify Custom Label", "create Not Mine",
                                        "verify Not Mine"}));
    ASSERT_NE(delegate.customLabel, nullptr);
    EXPECT_EQ(delegate.customLabel->getText(), "Label");
    EXPECT_DOUBLE_EQ(delegate.customLabel->getViewSize().top, 54);
    EXPECT_EQ(viewsOf<TextLabel>().size(), 2u);
    EXPECT_EQ(viewsOf<OnOffButton>().front()->getStyle(), OnOffButton::kPreListenerUpdate);

    // The size answers the template at the zoom.
    editor->setAllowedZoomFactors({2.0, 3.0});
    // 2.5 isn't in the list and is refused. With 3.0 the template's 120 x 60 becomes 360 x 180.
    EXPECT_FALSE(editor->setZoomFactor(2.5));
    EXPECT_TRUE(editor->setZoomFactor(3.0));
    ViewRect size;
    editor->getSize(&size);
    EXPECT_EQ(size.getWidth(), 360);
    EXPECT_EQ(size.getHeight(), 180);

    editor->releaseViewTree();
    EXPECT_EQ(delegate.calls.back(), "willClose");
    EXPECT_EQ(editor->getFrame(), nullptr);
    editor->releaseViewTree(); // twice: nothing more
    EXPECT_EQ(delegate.calls.back(), "willClose");
    EXPECT_EQ(editor->removed(), kResultOk); // without attached
}

TEST_F(EditorBinding, ControlsTakeTheParametersRangesAndValues) {
    // The qualified call goes straight to the base class and skips the override above. The
    // parameter thus has its value before any control exists, and the controls must fetch it while
    // the tree is built.
    controller->EditController::setParamNormalized(kMode, 0.5); // "Pulse"
    ASSERT_TRUE(editor->buildViewTree());
    Knob* cutoff = viewsOf<Knob>()[0];
    Knob* unknown = viewsOf<Knob>()[1];
    EXPECT_EQ(cutoff->getTag(), 10);
    EXPECT_FLOAT_EQ(cutoff->getMax(), 1.0f);
    // A continuous control works in normalized values from 0 to 1: 980 / 19980 is about 0.049 for
    // 1000 Hz.
    EXPECT_NEAR(cutoff->getValue(), (1000.0 - 20) / (20000 - 20), 1e-6);
    EXPECT_STREQ(cutoff->getValueText(), "1000.0000"); // the SDK parameter's own text
    EXPECT_EQ(unknown->getTag(), 99); // unbound, untouched
    EXPECT_FLOAT_EQ(unknown->getValue(), 0.0f);

    SegmentButton* segments = viewsOf<SegmentButton>().front();
    // A stepped control works in plain steps: three entries give a maximum of 2, and the
    // normalized 0.5 becomes step 1.
    EXPECT_FLOAT_EQ(segments->getMax(), 2.0f);
    EXPECT_FLOAT_EQ(segments->getValue(), 1.0f);
    EXPECT_EQ(segments->getEntries(), (std::vector<std::string>{"Saw", "Pulse", "Noise"}));
    EXPECT_EQ(viewsOf<OptionMenu>().front()->getEntries().size(), 3u);
}

TEST_F(EditorBinding, EditsReachTheHostInBracketsAndMoveTheOtherControlsOfTheTag) {
    ASSERT_TRUE(editor->buildViewTree());
    Knob* knob = viewsOf<Knob>()[0];
    Slider* slider = viewsOf<Slider>().front();

    knob->beginEdit();
    knob->setValue(0.25f);
    knob->valueChanged();
    knob->endEdit();
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"begin 10", "perform 10 0.2500", "end 10"}));
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kCutoff), 0.25);

    // A stepped control reports its step as a normalized value; a change
    // outside an edit is bracketed for the host.
    controller->calls.clear();
    SegmentButton* segments = viewsOf<SegmentButton>().front();
    // Step 2 in the range 0 to 2 goes to the host as 2 / 2 = 1.0. No beginEdit was called, so the
    // editor adds the pair itself.
    segments->setValue(2);
    segments->valueChanged();
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"begin 20", "perform 20 1.0000", "end 20"}));
    EXPECT_EQ(viewsOf<OptionMenu>().front()->selectedEntry(), 2);

    // The pre-listener button toggles on mouse-down: one bracket.
    controller->calls.clear();
    OnOffButton* button = viewsOf<OnOffButton>().front();
    // Starts from 0, since the segment edit above moved other controls of the same tag. The point
    // below is in the coordinates of the container, where the button begins at (60, 30).
    button->setValue(0);
    button->onMouseDown({61, 31}, MouseButtons{MouseButtons::kLeft});
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"begin 20", "perform 20 1.0000", "end 20"}));
}

TEST_F(EditorBinding, HostChangesMoveControlsWithoutEcho) {
    ASSERT_TRUE(editor->buildViewTree());
    controller->setParamNormalized(kMode, 0.5);
    controller->setParamNormalized(kCutoff, 0.75);
    // An empty record means that no edit went back to the host, which would otherwise hear its own
    // change again.
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_FLOAT_EQ(viewsOf<SegmentButton>().front()->getValue(), 1.0f); // plain step
    EXPECT_FLOAT_EQ(viewsOf<Knob>()[0]->getValue(), 0.75f);
    EXPECT_STREQ(viewsOf<OptionMenu>().front()->getValueText(), "Pulse");
}

TEST_F(EditorBinding, TagChangesRebindAndReleasedTreesAreNotTouched) {
    ASSERT_TRUE(editor->buildViewTree());
    Knob* unknown = viewsOf<Knob>()[1];
    // The editor hears of tag changes, so the new tag binds the knob at once and -1 unbinds it:
    // the later 0.1 leaves it at 0.5.
    unknown->setTag(static_cast<int32_t>(kCutoff));
    controller->setParamNormalized(kCutoff, 0.5);
    EXPECT_FLOAT_EQ(unknown->getValue(), 0.5f);
    unknown->setTag(-1);
    controller->setParamNormalized(kCutoff, 0.1);
    EXPECT_FLOAT_EQ(unknown->getValue(), 0.5f);

    // A control made outside the tree (as a custom view's hidden controls are)
    // binds when its tag is set with the editor as listener.
    auto* hidden = new Control(Rect{}, editor, -1);
    hidden->setTag(static_cast<int32_t>(kMode));
    controller->setParamNormalized(kMode, 1.0);
    EXPECT_FLOAT_EQ(hidden->getValue(), 2.0f);
    // Unbound before its reference is given up, so the editor isn't left with a pointer to a
    // deleted control.
    hidden->setTag(-1);
    hidden->forget();

    // controller->editor is still set, so the change below does reach parameterChanged, now with
    // no control to move.
    editor->releaseViewTree();
    controller->setParamNormalized(kCutoff, 0.9); // nothing bound any more
    SUCCEED();
}

TEST_F(EditorBinding, ContextMenuOffersTheZoomFactorsWithTheCurrentChecked) {
    // The menu needs no view tree, only the allowed factors and the current one. Index 2 is 3.0;
    // after the switch to 2.4 the check moves to index 1.
    editor->setAllowedZoomFactors({2.0, 2.4, 3.0, 4.0});
    ASSERT_TRUE(editor->setZoomFactor(3.0));
    auto menu = editor->contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "UI Zoom");
    ASSERT_EQ(menu[0].submenu.size(), 4u);
    const char* labels[] = {"66%", "80%", "100%", "133%"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(menu[0].submenu[i].title, labels[i]);
        EXPECT_EQ(menu[0].submenu[i].category, "Zoom");
        EXPECT_EQ(menu[0].submenu[i].checked, i == 2);
    }
    ASSERT_TRUE(editor->setZoomFactor(2.4));
    EXPECT_TRUE(editor->contextMenu()[0].submenu[1].checked);
    EXPECT_FALSE(editor->contextMenu()[0].submenu[2].checked);
}

TEST(EditorPlatform, OnlyTheX11EmbedTypeAndNoOpeningWithoutARunLoop) {
    RecordingDelegate delegate;
    auto* controller = new FakeController;
    auto* editor = new Editor(controller, "Editor", "/nonexistent/ambrel.uidesc", &delegate);
    EXPECT_EQ(editor->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(editor->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(uintptr_t{1}), "HWND"), kResultFalse);
    // No frame set: no run loop.
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(uintptr_t{1}), "X11EmbedWindowID"), kResultFalse);
    EXPECT_FALSE(editor->buildViewTree()); // the file does not exist
    EXPECT_EQ(editor->setFrame(nullptr), kResultTrue);
    // removed answers kResultOk although both attached calls were refused.
    EXPECT_EQ(editor->removed(), kResultOk);
    editor->release();
    controller->release();
}

} // namespace
} // namespace ambrel::ui
