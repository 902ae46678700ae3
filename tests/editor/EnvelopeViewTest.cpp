/*
 * Drives an envelope view with simulated mouse input and host-side value changes, then checks what
 * its listener hears, where the points lie and whether a redraw was asked for. The fixture lays
 * out known values with set(), reads a handle's pixel with point(), turns it into view coordinates
 * with at() and feeds that to down(), move() and up(). A press on a handle opens an edit on one
 * control, moves write its value, and a release, cancel or second press closes it.
 */
#include "editor/CADSRControl.h"
#include "editor/CADSRView.h"
#include "support/ViewRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {
namespace {

using namespace ambrel::editor;
using ambrel::ui::Control;
using ambrel::ui::IControlListener;
using ambrel::ui::MouseButtons;
using ambrel::ui::MouseResult;
using ambrel::ui::Point;
using ambrel::ui::Rect;

// Stands in for the editor: records what its controls tell it.
class RecordingListener : public IControlListener {
public:
    struct Event {
        std::string what;
        int32_t tag;
        float value;
    };
    std::vector<Event> events;

    void valueChanged(Control* c) override { events.push_back({"value", c->getTag(), c->getValueNormalized()}); }
    void controlBeginEdit(Control* c) override { events.push_back({"begin", c->getTag(), 0}); }
    void controlEndEdit(Control* c) override { events.push_back({"end", c->getTag(), 0}); }
    void controlTagWillChange(Control* c) override { events.push_back({"tag will change", c->getTag(), 0}); }
    void controlTagDidChange(Control* c) override { events.push_back({"tag did change", c->getTag(), 0}); }

    int count(const std::string& what) const {
        int n = 0;
        for (const Event& e : events) n += e.what == what;
        return n;
    }
};

// Counts the view's redraw requests.
class EnvelopeView : public CADSRView {
public:
    using CADSRView::CADSRView;
    int invalidations = 0;
    // Calls made while the base constructor runs go to CADSRView::invalid() and are not counted.
    // The counter is never reset, so tests compare it with a reading taken just before the action.
    void invalid() override {
        ++invalidations;
        CADSRView::invalid();
    }
};

// Any base tag: the view tags its four controls base + 0 .. 3 (the table's own are
// checked where the panel file builds the views).
constexpr int32_t kAttackTag = 160;

// A 165 × 100 view drawn at 330 × 200 device pixels (scale 2).
class EnvelopeViewTest : public ::testing::Test {
protected:
    RecordingListener editor;
    Ref<EnvelopeView> view{new EnvelopeView(Rect{0, 0, 165, 100}, &editor, kAttackTag)};

    // The points are laid out in viewport pixels, twice the view's size. Building the view has
    // already reported two tag events per control; clearing them lets the tests count from zero.
    void SetUp() override {
        view->setViewportSize(330, 200);
        editor.events.clear();
    }

    CADSRControl* control(int32_t parameter) const { return view->getControl(parameter); }
    // Writes the values as the host would, then lays the points out. point() reads the points the
    // view has stored, so pressing a handle before updatePoints() would aim at the old layout.
    void set(const EnvelopeValues& v) {
        control(kAttack)->setValueNormalized(v.attack);
        control(kDecay)->setValueNormalized(v.decay);
        control(kSustain)->setValueNormalized(v.sustain);
        control(kRelease)->setValueNormalized(v.release);
        view->updatePoints(); // as the next frame does
    }
    // A viewport pixel in the view's coordinates.
    static Point at(float x, float y) { return {static_cast<double>(x) / 2, 100 - static_cast<double>(y) / 2}; }
    // Viewport y grows upwards and view y downwards, at half the scale: pixel (10, 190) becomes
    // (5, 5), and y = 400, above the viewport, becomes −100.
    static Point at(gls::Point<float> p) { return at(p.x, p.y); }
    gls::Point<float> point(int32_t index) const { return view->getPoints()[static_cast<size_t>(index)]; }

    MouseResult down(Point where) { return view->onMouseDown(where, MouseButtons{MouseButtons::kLeft}); }
    MouseResult move(Point where) { return view->onMouseMoved(where, MouseButtons{MouseButtons::kLeft}); }
    MouseResult up(Point where) { return view->onMouseUp(where, MouseButtons{MouseButtons::kLeft}); }
};

TEST(EnvelopeViewConstruction, ControlsTakeFourTagsThroughTheEditor) {
    // Base −1 gives the first control the tag it already has, yet both tag events are still
    // expected, so the count stays 2 × 4 = 8.
    for (int32_t tag : {kAttackTag, 0, -1}) {
        RecordingListener editor;
        Ref<CADSRView> view{new CADSRView(Rect{}, &editor, tag)};
        ASSERT_EQ(editor.events.size(), 8u) << tag;
        for (int32_t i = 0; i < kEnvelopeParameterCount; ++i) {
            CADSRControl* c = view->getControl(i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->getTag(), tag + i);
            EXPECT_EQ(c->getListener(), &editor);
            EXPECT_EQ(c->getOwner(), view.get());
            // Each control is born with tag −1 and then given its tag, which
            // is what binds it to the parameter.
            const auto& will = editor.events[2 * static_cast<size_t>(i)];
            const auto& did = editor.events[2 * static_cast<size_t>(i) + 1];
            EXPECT_EQ(will.what, "tag will change");
            EXPECT_EQ(will.tag, -1);
            EXPECT_EQ(did.what, "tag did change");
            EXPECT_EQ(did.tag, tag + i);
        }
        EXPECT_EQ(view->getControl(4), nullptr);
        EXPECT_EQ(view->getControl(-1), nullptr);
        EXPECT_EQ(view->getDragged(), -1);
        const ambrel::ui::PixelFormat* format = view->getPixelFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->depthBufferSize, 32u);
        EXPECT_EQ(format->stencilBufferSize, 0u);
        EXPECT_EQ(format->samples, 4u);
        EXPECT_EQ(format->flags, ambrel::ui::PixelFormat::kMultiSample);
    }
}

TEST_F(EnvelopeViewTest, PointsFollowTheControls) {
    set({0.5f, 0.25f, 0.5f, 1});
    // Attack and decay each take 86.8 pixels at full value, starting from x = 10: 10 + 0.5 × 86.8
    // = 53.4, then 53.4 + 0.25 × 86.8 = 75.1. The level runs over 180 pixels from y = 10, so
    // sustain 0.5 gives 10 + 0.5 × 180 = 100.
    EXPECT_NEAR(point(kAttackEnd).x, 53.4f, 1e-4f);
    EXPECT_NEAR(point(kDecayHandle).x, 75.1f, 1e-4f);
    EXPECT_NEAR(point(kSustainHandle).y, 100, 1e-4f);
    EXPECT_NEAR(point(kReleaseEnd).x, 211.5f, 1e-4f);
}

TEST_F(EnvelopeViewTest, EveryHostChangeRedrawsTheView) {
    for (int32_t i = 0; i < kEnvelopeParameterCount; ++i) {
        const int before = view->invalidations;
        control(i)->setValueNormalized(0.3f);
        EXPECT_GT(view->invalidations, before) << i;
    }
}

TEST_F(EnvelopeViewTest, GrabbingAHandleEditsItsParameter) {
    struct Case {
        int32_t point;
        int32_t parameter;
    };
    // Handles are numbered by point and controls by parameter, so the table pairs the two:
    // getDragged() answers with the point, the listener's tag with the parameter.
    const Case cases[] = {
        {kAttackEnd, kAttack}, {kDecayHandle, kDecay}, {kSustainHandle, kSustain}, {kReleaseEnd, kRelease}};
    for (const Case& c : cases) {
        set({0.5f, 0.5f, 0.5f, 0.5f});
        editor.events.clear();
        EXPECT_EQ(down(at(point(c.point))), MouseResult::kHandled);
        EXPECT_EQ(view->getDragged(), c.point);
        ASSERT_EQ(editor.events.size(), 1u);
        EXPECT_EQ(editor.events[0].what, "begin");
        EXPECT_EQ(editor.events[0].tag, kAttackTag + c.parameter);
        EXPECT_TRUE(control(c.parameter)->isEditing());

        // The pointer has not moved, so the release adds just the end event and no value. It also
        // leaves the view idle for the next round.
        EXPECT_EQ(up(at(point(c.point))), MouseResult::kHandled);
        EXPECT_EQ(view->getDragged(), -1);
        ASSERT_EQ(editor.events.size(), 2u);
        EXPECT_EQ(editor.events[1].what, "end");
        EXPECT_EQ(editor.events[1].tag, kAttackTag + c.parameter);
        EXPECT_FALSE(control(c.parameter)->isEditing());
    }
}

TEST_F(EnvelopeViewTest, AClickAwayFromTheHandlesEditsNothing) {
    set({});
    // 49 pixels right of the attack handle at (10, 190), far from the others.
    EXPECT_EQ(down(at(59, 190)), MouseResult::kHandled);
    // A press that misses is still reported as handled but starts no drag, so the move, release
    // and cancel that follow have no control to edit.
    EXPECT_EQ(view->getDragged(), -1);
    EXPECT_EQ(move(at(120, 120)), MouseResult::kHandled);
    EXPECT_EQ(up(at(120, 120)), MouseResult::kHandled);
    EXPECT_EQ(view->onMouseCancel(), MouseResult::kHandled);
    EXPECT_TRUE(editor.events.empty());
    for (int32_t i = 0; i < kEnvelopeParameterCount; ++i) EXPECT_FALSE(control(i)->isEditing()) << i;
}

TEST_F(EnvelopeViewTest, DraggingTheAttackReportsItsValue) {
    set({0, 0.5f, 0.5f, 0.5f});
    // A copy, since the drag rewrites the view's points and the old positions are needed for
    // comparison.
    const auto downPoints = view->getPoints();
    down(at(downPoints[kAttackEnd]));
    const int before = view->invalidations;
    // Only the horizontal distance counts for the attack: 31 of the 86.8 pixels give about 0.357,
    // though the pointer also goes to y = 150.
    EXPECT_EQ(move(at(downPoints[kAttackEnd].x + 31, 150)), MouseResult::kHandled);

    const float expected = 31 / 86.8f;
    ASSERT_EQ(editor.count("value"), 1);
    EXPECT_EQ(editor.events.back().tag, kAttackTag);
    EXPECT_NEAR(editor.events.back().value, expected, 1e-5f);
    EXPECT_NEAR(control(kAttack)->getValueNormalized(), expected, 1e-5f);
    EXPECT_NEAR(control(kAttack)->getDisplayValue(), expected, 1e-5f);
    EXPECT_GT(view->invalidations, before);
    // A longer attack pushes the points from its own end to the release end by the same 31 pixels,
    // during the move itself and before updatePoints() runs.
    for (size_t i = kAttackEnd; i <= kReleaseEnd; ++i)
        EXPECT_NEAR(view->getPoints()[i].x, downPoints[i].x + 31, 1e-4f) << i;

    // The next frame lays the points out from the new value where the drag put them.
    const auto dragged = view->getPoints();
    view->updatePoints();
    for (size_t i = 0; i < dragged.size(); ++i) EXPECT_NEAR(view->getPoints()[i].x, dragged[i].x, 1e-3f) << i;

    up(at(0, 0));
    EXPECT_EQ(editor.events.back().what, "end");
    EXPECT_NEAR(control(kAttack)->getValueNormalized(), expected, 1e-5f);
}

TEST_F(EnvelopeViewTest, DraggingTheSustainIsLimitedToFullLevel) {
    set({0.5f, 0.5f, 0.5f, 0.5f});
    down(at(point(kSustainHandle)));
    // The handle starts at y = 100, level 0.5. Pixel 400 would mean (400 − 10) / 180 ≈ 2.17 and
    // −400 a level below zero, so the value stops at 1 and 0. Each move reports one value and the
    // release none, hence two.
    move(at(point(kSustainHandle).x, 400));
    EXPECT_FLOAT_EQ(control(kSustain)->getValueNormalized(), 1);
    move(at(point(kSustainHandle).x, -400));
    EXPECT_FLOAT_EQ(control(kSustain)->getValueNormalized(), 0);
    up(at(0, 0));
    EXPECT_EQ(editor.count("value"), 2);
}

TEST_F(EnvelopeViewTest, WhileDraggingHostChangesOfTheSameParameterDoNotMoveTheHandle) {
    set({0.2f, 0.5f, 0.5f, 0.5f});
    down(at(point(kAttackEnd)));
    move(at(point(kAttackEnd).x + 10, 190));
    const float dragged = control(kAttack)->getEditValue();

    // The host moves the attack and the sustain meanwhile.
    const int before = view->invalidations;
    // The drag has brought the attack to 0.2 + 10 / 86.8 ≈ 0.315. The host's 0.9 is stored but
    // stays hidden behind that edit value, while the sustain, which is not being edited, shows
    // 0.8.
    control(kAttack)->setValueNormalized(0.9f);
    control(kSustain)->setValueNormalized(0.8f);
    EXPECT_GE(view->invalidations, before + 2);
    view->updatePoints();
    EXPECT_FLOAT_EQ(control(kAttack)->getDisplayValue(), dragged);
    const EnvelopePoints expected = layoutEnvelope(envelopeArea(330, 200), {dragged, 0.5f, 0.8f, 0.5f});
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(view->getPoints()[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(view->getPoints()[i].y, expected[i].y) << i;
    }
    EXPECT_NEAR(point(kSustainHandle).y, 154, 1e-4f); // 10 + 0.8 × 180 at once

    // Once let go, the host's attack shows.
    up(at(0, 0));
    EXPECT_FLOAT_EQ(control(kAttack)->getDisplayValue(), 0.9f);
}

TEST_F(EnvelopeViewTest, CancellingKeepsTheValuesReached) {
    set({0.5f, 0.5f, 0.5f, 0.5f});
    down(at(point(kReleaseEnd)));
    // 300 pixels to the left is further than the release can shrink, so it stops at 0. Cancelling
    // then ends the edit as letting go would, and the value does not return to 0.5.
    move(at(point(kReleaseEnd).x - 300, 10));
    EXPECT_EQ(view->onMouseCancel(), MouseResult::kHandled);
    EXPECT_EQ(editor.events.back().what, "end");
    EXPECT_EQ(editor.events.back().tag, kAttackTag + kRelease);
    EXPECT_EQ(view->getDragged(), -1);
    EXPECT_FLOAT_EQ(control(kRelease)->getValueNormalized(), 0);
}

TEST_F(EnvelopeViewTest, ASecondPressEndsTheEditInProgress) {
    set({0.5f, 0.5f, 0.5f, 0.5f});
    down(at(point(kAttackEnd)));
    // No up() comes between the presses. The attack's edit has to end before the release's begins,
    // so the listener sees begin, end, begin and never two open edits.
    down(at(point(kReleaseEnd)));
    ASSERT_EQ(editor.events.size(), 3u);
    EXPECT_EQ(editor.events[1].what, "end");
    EXPECT_EQ(editor.events[1].tag, kAttackTag + kAttack);
    EXPECT_EQ(editor.events[2].what, "begin");
    EXPECT_EQ(editor.events[2].tag, kAttackTag + kRelease);
    EXPECT_FALSE(control(kAttack)->isEditing());
    up(at(0, 0));
}

TEST(EnvelopeControl, EditValuesReachEveryListenerAndShowWhileEditing) {
    RecordingListener editor;
    RecordingListener extra;
    Ref<CADSRControl> control{new CADSRControl(Rect{}, &editor, 7)};
    control->registerControlListener(&extra);
    control->setValueNormalized(0.25f);
    EXPECT_TRUE(editor.events.empty()); // a host change is not an edit

    control->beginEdit();
    control->setEditValue(0.75f);
    EXPECT_FLOAT_EQ(control->getValueNormalized(), 0.75f);
    EXPECT_EQ(editor.count("value"), 1);
    EXPECT_EQ(extra.count("value"), 1);
    // A host value that arrives during an edit is stored but not shown: the display stays at 0.75
    // until endEdit() brings out 0.1.
    control->setValueNormalized(0.1f);
    EXPECT_FLOAT_EQ(control->getDisplayValue(), 0.75f);
    control->endEdit();
    EXPECT_FLOAT_EQ(control->getDisplayValue(), 0.1f);
}

TEST(EnvelopeControl, OutlivesItsView) {
    // The editor's binding may hold a control a little longer than the view.
    RecordingListener editor;
    auto* view = new CADSRView(Rect{}, &editor, 0);
    Ref<CADSRControl> kept{view->getControl(kSustain)};
    // Ref takes over a reference without adding one, and this one belongs to the view, so an extra
    // one is taken by hand. Without it, the view and Ref would both release the same reference.
    kept->remember();
    view->forget();
    EXPECT_EQ(kept->getOwner(), nullptr);
    kept->setValueNormalized(0.5f);
    EXPECT_FLOAT_EQ(kept->getDisplayValue(), 0.5f);
}

} // namespace
} // namespace VSTGUI
