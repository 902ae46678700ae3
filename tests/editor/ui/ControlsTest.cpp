/*
 * Drives the editor's controls, view containers and popup menu layout directly through their
 * handlers, without opening a window, and checks the values and listener calls that result. Input
 * is passed straight to mouse and wheel handlers as points in view units, and a control reports
 * back through a listener that turns each call into text. Tests therefore compare whole call
 * sequences, which fixes the order of begin, value and end as well as their number. Logs are
 * cleared between phases, so a count covers just the calls since the last clear.
 */
#include "editor/ui/Control.h"
#include "editor/ui/Editor.h"
#include "editor/ui/Knob.h"
#include "editor/ui/OnOffButton.h"
#include "editor/ui/PopupMenu.h"
#include "editor/ui/SegmentButton.h"
#include "editor/ui/Slider.h"
#include "editor/ui/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrel::ui {
namespace {

// Records every listener call as one word, in order.
class RecordingListener : public IControlListener {
public:
    std::vector<std::string> calls;
    // std::to_string prints six decimals, so a value of 1 is logged as "value 1.000000" and the
    // expected strings must be spelled that way.
    void valueChanged(Control* c) override { calls.push_back("value " + std::to_string(c->getValue())); }
    void controlBeginEdit(Control*) override { calls.push_back("begin"); }
    void controlEndEdit(Control*) override { calls.push_back("end"); }
    // Both tag callbacks read the tag from the control at call time, which lets the log show
    // whether the old or the new tag was in place at that moment.
    void controlTagWillChange(Control* c) override { calls.push_back("will " + std::to_string(c->getTag())); }
    void controlTagDidChange(Control* c) override { calls.push_back("did " + std::to_string(c->getTag())); }
};

// Views are reference counted with protected destructors: one holder per test.
template <typename T> struct Held {
    T* view;
    // Gives up the test's reference at scope exit. Locals die in reverse order, so a listener or
    // log declared before its holder outlives the view that points to it.
    ~Held() { view->forget(); }
    T* operator->() const { return view; }
};

TEST(DiscreteSlider, HandleSitsInTheMiddleOfItsBin) {
    struct Case {
        double value;
        int steps;
        double position;
    };
    // The expected position is (bin + 0.5) / steps, with bin = floor(value * steps) held to the
    // last bin. For 1.0 and 11 steps, 11 is cut to bin 10, giving 10.5 / 11; 0.5 falls in bin 5,
    // giving 5.5 / 11. With 0 steps the value passes through unchanged, and a single bin puts the
    // handle at 0.5 for the value 0.
    const Case cases[] = {{1.0, 11, 10.5 / 11}, {0.0, 11, 0.5 / 11}, {0.5, 11, 5.5 / 11}, {0.999, 11, 10.5 / 11},
                          {1.0 / 11, 11, 1.5 / 11}, {0.3, 0, 0.3}, {1.0, 9, 8.5 / 9}, {0.0, 1, 0.5}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(discreteHandlePosition(c.value, c.steps), c.position) << c.value << " " << c.steps;
}

TEST(DiscreteSlider, StepsChangeTheHandleNotTheValueAndInverseFlipsFirst) {
    Held<Slider> slider{new Slider({0, 0, 50, 5}, nullptr, -1)};
    slider->setValue(1.0f);
    slider->setDiscreteSteps(11);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    EXPECT_DOUBLE_EQ(slider->handlePosition(), 10.5 / 11);
    // Going back to 0 steps must give exactly 1.0 again, which works only if the stored value was
    // never snapped to a bin.
    slider->setDiscreteSteps(0);
    EXPECT_DOUBLE_EQ(slider->handlePosition(), 1.0);

    Held<Slider> inverse{new Slider({0, 0, 5, 50}, nullptr, -1, Slider::kVertical | Slider::kInverse)};
    inverse->setValue(1.0f);
    inverse->setDiscreteSteps(11);
    // The inverse slider turns 1 into 0 before binning, so the handle lands in bin 0; the value 0
    // ends up in bin 10 in the same way.
    EXPECT_DOUBLE_EQ(inverse->handlePosition(), 0.5 / 11);
    inverse->setValue(0.0f);
    EXPECT_DOUBLE_EQ(inverse->handlePosition(), 10.5 / 11);
}

TEST(ZoomMenu, LabelsReadTheFactorOverThree) {
    // 2 / 3 is 66.67 %, so the label drops the fraction instead of rounding to 67. The 2.4 case
    // must still read 80 and not 79, even though 2.4 has no exact binary form.
    EXPECT_EQ(zoomMenuLabel(2.0), "66%");
    EXPECT_EQ(zoomMenuLabel(2.4), "80%");
    EXPECT_EQ(zoomMenuLabel(3.0), "100%");
    EXPECT_EQ(zoomMenuLabel(4.0), "133%");
}

TEST(ControlEdits, NestedBracketsReportOnceAndValuesAreLimited) {
    RecordingListener listener;
    Held<Control> control{new Control({0, 0, 10, 10}, &listener, 5)};
    control->beginEdit();
    control->beginEdit();
    EXPECT_EQ(control->getEditing(), 2);
    // setValue limits and stores but does not notify: the log below holds a single value entry,
    // which comes from the explicit valueChanged call.
    control->setValue(2.0f); // above max 1
    control->valueChanged();
    control->endEdit();
    // The first endEdit only lowers the depth from 2 to 1. The listener hears "end" when the depth
    // reaches 0, and a further call must neither report again nor push the depth below 0.
    EXPECT_TRUE(control->isEditing());
    control->endEdit();
    control->endEdit(); // unbalanced: ignored
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "value 1.000000", "end"}));
    EXPECT_FALSE(control->isEditing());

    control->setMax(4);
    // With a range of 0 to 4, normalized 0.5 becomes 2.0 and reads back as 0.5.
    control->setValueNormalized(0.5f);
    EXPECT_FLOAT_EQ(control->getValue(), 2.0f);
    EXPECT_FLOAT_EQ(control->getValueNormalized(), 0.5f);
    control->setValue(-3);
    EXPECT_FLOAT_EQ(control->getValue(), 0.0f);
}

TEST(ControlEdits, TagChangesAreAnnouncedAndExtraListenersHearEdits) {
    RecordingListener main, extra;
    Held<Control> control{new Control({0, 0, 10, 10}, &main, 5)};
    control->setTag(9);
    EXPECT_EQ(main.calls, (std::vector<std::string>{"will 5", "did 9"}));
    // Dropping the tag entries lets both logs start level, so they can be compared as a whole.
    main.calls.clear();
    control->registerControlListener(&extra);
    control->registerControlListener(&extra); // once only
    control->beginEdit();
    control->valueChanged();
    control->endEdit();
    EXPECT_EQ(extra.calls, main.calls);
    EXPECT_EQ(extra.calls.size(), 3u);
    // One unregister is enough despite the two register calls. The next change reaches only the
    // main listener, whose log grows from 3 to 4 entries.
    control->unregisterControlListener(&extra);
    control->valueChanged();
    EXPECT_EQ(extra.calls.size(), 3u);
    EXPECT_EQ(main.calls.size(), 4u);
}

TEST(OnOffButtonStyles, PostTogglesOnReleaseInsidePreOnPress) {
    const MouseButtons left{MouseButtons::kLeft};
    RecordingListener listener;
    Held<OnOffButton> post{new OnOffButton({0, 0, 10, 5}, &listener, 1)};
    post->onMouseDown({2, 2}, left);
    // In the default style a press alone reports nothing; the whole edit, begin included, happens
    // on release. A release at x = 20, past the right edge at 10, therefore leaves no half-open
    // edit.
    EXPECT_TRUE(listener.calls.empty());
    post->onMouseUp({2, 2}, left);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "value 1.000000", "end"}));
    listener.calls.clear();
    post->onMouseDown({2, 2}, left);
    post->onMouseUp({20, 2}, left); // released outside: no change
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_FLOAT_EQ(post->getValue(), 1.0f);

    Held<OnOffButton> pre{new OnOffButton({0, 0, 10, 5}, &listener, 2)};
    pre->setStyle(OnOffButton::kPreListenerUpdate);
    pre->onMouseDown({2, 2}, left);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "value 1.000000", "end"}));
    // In this style the press has already made the complete edit, so the release adds no calls.
    // The second press toggles the value back to 0.
    pre->onMouseUp({2, 2}, left);
    EXPECT_EQ(listener.calls.size(), 3u);
    pre->onMouseDown({2, 2}, left);
    EXPECT_FLOAT_EQ(pre->getValue(), 0.0f);
}

TEST(KnobAndSlider, DragsAreOneEditAndDoubleClickRestoresTheDefault) {
    RecordingListener listener;
    Held<Knob> knob{new Knob({0, 0, 16, 20}, &listener, 3)};
    knob->setValue(0.2f);
    knob->setDefaultValue(0.5f);
    knob->onMouseDown({8, 8}, MouseButtons{MouseButtons::kLeft});
    knob->onMouseMoved({8, -42}, MouseButtons{MouseButtons::kLeft}); // 50 units up: half the range
    // The fine factor applies only to the movement since the last event: 0.2 + 0.5 + 0.01 = 0.71.
    // Scaling the whole 60-unit drag by it would give 0.26 and make the knob jump when Shift is
    // pressed.
    knob->onMouseMoved({8, -52}, MouseButtons{MouseButtons::kLeft | MouseButtons::kShift}); // fine: 10 units → 0.01
    knob->onMouseUp({8, -52}, MouseButtons{MouseButtons::kLeft});
    EXPECT_NEAR(knob->getValue(), 0.71f, 1e-5);
    // One begin, one value for each of the two moves, and one end.
    ASSERT_EQ(listener.calls.size(), 4u);
    EXPECT_EQ(listener.calls.front(), "begin");
    EXPECT_EQ(listener.calls.back(), "end");
    EXPECT_EQ(knob->onMouseDown({8, 8}, MouseButtons{MouseButtons::kRight}), MouseResult::kNotHandled);

    listener.calls.clear();
    // The double click completes its edit within the press, so no mouse-up is needed to close it.
    knob->onMouseDown({8, 8}, MouseButtons{MouseButtons::kLeft | MouseButtons::kDoubleClick});
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "value 0.500000", "end"}));

    Held<Slider> slider{new Slider({0, 0, 100, 5}, &listener, 4)};
    listener.calls.clear();
    slider->onMouseDown({10, 2}, MouseButtons{MouseButtons::kLeft});
    slider->onMouseMoved({35, 2}, MouseButtons{MouseButtons::kLeft});
    slider->onMouseUp({35, 2}, MouseButtons{MouseButtons::kLeft});
    // The drag is relative: 25 units across a width of 100 add 0.25 to the starting value 0.
    // Jumping to the pointer would have given 0.35.
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "value 0.250000", "end"}));

    // A wheel notch is one small edit.
    listener.calls.clear();
    slider->onMouseWheel({10, 2}, 1, {});
    EXPECT_FLOAT_EQ(slider->getValue(), 0.26f);
    EXPECT_EQ(listener.calls.size(), 3u);
}

TEST(SegmentButtons, ClickSelectsTheSegmentAsAnEdit) {
    RecordingListener listener;
    Held<SegmentButton> segments{new SegmentButton({0, 0, 30, 6}, &listener, 7)};
    // Three segments over a maximum of 2 make the value equal the segment index. Each is 10 units
    // wide, so x = 25 selects index 2.
    segments->setMax(2);
    segments->setEntries({"A", "B", "C"});
    segments->onMouseDown({25, 3}, MouseButtons{MouseButtons::kLeft});
    EXPECT_EQ(segments->selectedSegment(), 2);
    EXPECT_FLOAT_EQ(segments->getValue(), 2.0f);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "value 2.000000", "end"}));
    segments->onMouseDown({25, 3}, MouseButtons{MouseButtons::kLeft}); // already lit
    EXPECT_EQ(listener.calls.size(), 3u);
}

// Counts attached/removed and mouse calls of a leaf view.
class ProbeView : public View {
public:
    // The log is held by reference, so it belongs to the test and must outlive the view.
    ProbeView(const Rect& r, std::vector<std::string>& calls) : View(r), log(calls) {}
    MouseResult onMouseDown(Point p, MouseButtons) override {
        log.push_back("down " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
        return MouseResult::kHandled;
    }
    MouseResult onMouseMoved(Point p, MouseButtons) override {
        log.push_back("moved " + std::to_string(static_cast<int>(p.x)));
        return MouseResult::kHandled;
    }
    MouseResult onMouseUp(Point, MouseButtons) override {
        log.push_back("up");
        return MouseResult::kHandled;
    }
    std::vector<std::string>& log;
};

TEST(ViewTree, MouseGoesToTheViewUnderThePointerInItsParentsCoordinatesUntilRelease) {
    std::vector<std::string> log;
    Held<ViewContainer> root{new ViewContainer({0, 0, 100, 100})};
    auto* inner = new ViewContainer({10, 20, 60, 80});
    root->addView(inner);
    // addView takes over the caller's reference, so the test holds and forgets only the root.
    inner->addView(new ProbeView({5, 5, 15, 15}, log));
    // This point is inside the inner container but misses the probe, so a container without a hit
    // child does not claim the press.
    EXPECT_EQ(root->onMouseDown({50, 50}, {}), MouseResult::kNotHandled);
    EXPECT_EQ(root->onMouseDown({17, 27}, {}), MouseResult::kHandled);
    root->onMouseMoved({90, 90}, {}); // outside, still grabbed
    root->onMouseUp({90, 90}, {});
    root->onMouseMoved({17, 27}, {}); // released: nobody
    // Each container subtracts its own origin before passing a point on: (17, 27) less (10, 20) is
    // (7, 7). The probe does not subtract its own corner, or it would log 2,2. The grabbed move
    // arrives as 90 - 10 = 80, even though it lies outside.
    EXPECT_EQ(log, (std::vector<std::string>{"down 7,7", "moved 80", "up"}));
    // frameRect adds the parent's offset: 5 + 10 = 15.
    EXPECT_EQ(inner->children().front()->frameRect().left, 15);
}

TEST(PopupMenuRows, SubmenusBecomeAHeadingAndTheirItems) {
    std::vector<MenuItem> items(2);
    items[0].title = "UI Zoom";
    items[0].submenu.resize(3);
    items[1].title = "Other";
    auto rows = PopupMenu::layoutRows(items);
    // One heading, its three submenu items and the plain item make five rows. A row keeps the
    // indices of its source, and subitem is -1 for an item that stands on its own.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0].heading);
    EXPECT_EQ(rows[2].item, 0);
    EXPECT_EQ(rows[2].subitem, 1);
    EXPECT_FALSE(rows[4].heading);
    EXPECT_EQ(rows[4].item, 1);
    EXPECT_EQ(rows[4].subitem, -1);
}

TEST(PopupMenuRows, AMenuTallerThanTheScreenContinuesInColumns) {
    // Rows are 6.5 units with 1 unit of margin above and below, at the zoom's pixels per unit.
    const struct {
        size_t rows;
        int screenHeight;
        double zoom;
        // The expected count is floor((screenHeight / zoom - 2) / 6.5), at most the number of rows
        // and at least 1. At 1200 pixels and zoom 3 there is room for 61 rows, cut to the 56
        // present; at 1080 and zoom 4 it is 268 / 6.5, so 41. The lower limit also covers an empty
        // menu.
        int perColumn;
    } cases[] = {
        {56, 1200, 3.0, 56}, // the preset menu at 100 % on a 1200-pixel screen
        {56, 1080, 3.0, 55}, // (360 - 2) / 6.5 = 55.1
        {56, 1080, 4.0, 41}, // at 133 %: two columns
        {4, 1080, 3.0, 4},
        {0, 1080, 3.0, 1},
        {10, 10, 3.0, 1}, // a screen too low for one row still gets one
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopupMenu::rowsPerColumn(c.rows, c.screenHeight, c.zoom), c.perColumn)
            << c.rows << " rows, " << c.screenHeight << " px, zoom " << c.zoom;
}

} // namespace
} // namespace ambrel::ui
