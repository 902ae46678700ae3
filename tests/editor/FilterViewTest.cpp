/*
 * Checks how a filter plot view gathers its parameter controls and decides when to redraw.
 * addControl() files a control by parameter id, and the view then holds a reference to it and
 * listens to it. Changes arrive in two ways: from a kept control's valueChanged(), and from
 * setParamNormalized() with an id, which is ignored while that control is being edited.
 * readSettings() succeeds once the five controls are there, and removed() lets them go again.
 */
#include "editor/CVCFView.h"
#include "editor/FilterResponse.h"
#include "params/ParamRows.h"
#include "support/ViewRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace VSTGUI {
namespace {

using ambrel::editor::FilterSettings;
using ambrel::ui::Control;
using ambrel::ui::IControlListener;
using ambrel::ui::Rect;
using ambrel::ui::ViewContainer;
namespace param = Steinberg::Vst::AmbrelSynth::param;

class NullListener : public IControlListener {
public:
    void valueChanged(Control*) override {}
};

// Counts the view's redraw requests (invalidation and marking dirty alike).
class FilterView : public CVCFView {
public:
    using CVCFView::CVCFView;
    int invalidations = 0;
    void invalid() override {
        ++invalidations;
        CVCFView::invalid();
    }
};

// The "VCF" tags are its first row's tag + parameter id.
constexpr int32_t kVcfTag = static_cast<int32_t>(param::vcf::slope.tag);
// The loops below run from kSlope to kCutoff and so rely on these ids being consecutive. kDrive
// has no value of its own and becomes kCutoff + 1, the first id past the five the view keeps.
enum : int32_t {
    kSlope = param::vcf::slope.paramId,
    kType = param::vcf::type.paramId,
    kShape = param::vcf::shape.paramId,
    kResonance = param::vcf::resonance.paramId,
    kCutoff = param::vcf::cutoff.paramId,
    kDrive
};

class FilterViewTest : public ::testing::Test {
protected:
    NullListener editor;
    // Holds the test's own reference to each control, so a count of 1 means the view has none and
    // 2 means it has one. Members are destroyed in reverse order: the view's Ref goes first, then
    // the controls, then the listener.
    std::vector<Ref<Control>> controls;
    Ref<FilterView> view{new FilterView(Rect{0, 0, 100, 50})};

    Control* makeControl(int32_t id) {
        controls.emplace_back(new Control(Rect{}, &editor, kVcfTag + id));
        return controls.back().get();
    }
    // The five controls the plot reads, handed over as the editor builds its tree.
    void addAll() {
        for (int32_t id = kSlope; id <= kCutoff; ++id) view->addControl(makeControl(id));
    }
    bool redrawsOnHostChange(int32_t id) {
        const int before = view->invalidations;
        view->setParamNormalized(id);
        return view->invalidations > before;
    }
};

TEST_F(FilterViewTest, KeepsTheFiveVcfControlsByParameterId) {
    addAll();
    Control* drive = makeControl(kDrive);
    view->addControl(drive);
    for (int32_t id = kSlope; id <= kCutoff; ++id) {
        ASSERT_NE(view->getControl(id), nullptr) << id;
        EXPECT_EQ(view->getControl(id)->getTag(), kVcfTag + id);
    }
    EXPECT_EQ(view->getControl(kDrive), nullptr);

    // Changes of the kept controls redraw the plot; others' do not.
    for (int32_t id = kSlope; id <= kCutoff; ++id) {
        const int before = view->invalidations;
        view->getControl(id)->valueChanged();
        EXPECT_GT(view->invalidations, before) << id;
    }
    const int before = view->invalidations;
    drive->valueChanged();
    EXPECT_EQ(view->invalidations, before);
}

TEST_F(FilterViewTest, ALaterControlOfTheSameIdReplacesTheFirst) {
    Control* first = makeControl(kCutoff);
    view->addControl(first);
    view->addControl(first); // handed over twice: still listened to once
    // One reference is the test's and one the view's; a second hand-over that counted again would
    // give 3.
    EXPECT_EQ(first->referenceCount(), 2);
    Control* second = makeControl(kCutoff);
    view->addControl(second);
    EXPECT_EQ(view->getControl(kCutoff), second);
    // Once replaced, the first control loses the view's reference and is no longer listened to, so
    // its later changes must not redraw.
    EXPECT_EQ(first->referenceCount(), 1);
    const int before = view->invalidations;
    first->valueChanged();
    EXPECT_EQ(view->invalidations, before);
}

TEST_F(FilterViewTest, SettingsComeFromTheControlsOnceAllFiveAreKnown) {
    FilterSettings settings;
    EXPECT_FALSE(view->readSettings(settings));
    for (int32_t id = kSlope; id < kCutoff; ++id) view->addControl(makeControl(id));
    EXPECT_FALSE(view->readSettings(settings));
    view->addControl(makeControl(kCutoff));

    // The binding gives stepped parameters their step range and plain values.
    Control* slope = view->getControl(kSlope);
    Control* type = view->getControl(kType);
    type->setMax(2);
    struct Case {
        float slope, type;
        int32_t slopeIndex, typeIndex;
    };
    // Plain values are rounded to the nearest step: 0.6 becomes slope 1 and 1.6 type 2, where
    // cutting off the fraction would give 0 and 1.
    for (const Case c : {Case{0, 0, 0, 0}, Case{1, 2, 1, 2}, Case{0.4f, 1.4f, 0, 1}, Case{0.6f, 1.6f, 1, 2}}) {
        slope->setValue(c.slope);
        type->setValue(c.type);
        view->getControl(kShape)->setValue(0.25f);
        view->getControl(kResonance)->setValue(0.75f);
        view->getControl(kCutoff)->setValue(0.5f);
        ASSERT_TRUE(view->readSettings(settings));
        EXPECT_EQ(settings.slope, c.slopeIndex) << c.slope;
        EXPECT_EQ(settings.type, c.typeIndex) << c.type;
        EXPECT_FLOAT_EQ(settings.shape, 0.25f);
        EXPECT_FLOAT_EQ(settings.resonance, 0.75f);
        EXPECT_FLOAT_EQ(settings.cutoff, 0.5f);
    }
}

TEST_F(FilterViewTest, HostChangesRedrawUnlessTheControlIsBeingEdited) {
    // Nothing known yet: no host change redraws.
    for (int32_t id = kSlope; id <= kDrive; ++id) EXPECT_FALSE(redrawsOnHostChange(id)) << id;

    addAll();
    for (int32_t id = kSlope; id <= kCutoff; ++id) EXPECT_TRUE(redrawsOnHostChange(id)) << id;
    // Neither the id past the five nor the negative one has a control behind it, so both are
    // ignored.
    EXPECT_FALSE(redrawsOnHostChange(kDrive));
    EXPECT_FALSE(redrawsOnHostChange(-1));

    // The knob being turned redraws through its own changes.
    Control* cutoff = view->getControl(kCutoff);
    cutoff->beginEdit();
    // An open edit on the cutoff holds back its own host redraws but not the resonance's, and
    // endEdit() lifts the hold.
    EXPECT_FALSE(redrawsOnHostChange(kCutoff));
    EXPECT_TRUE(redrawsOnHostChange(kResonance));
    cutoff->endEdit();
    EXPECT_TRUE(redrawsOnHostChange(kCutoff));

    // Slope needs the type control idle as well.
    Control* type = view->getControl(kType);
    type->beginEdit();
    EXPECT_FALSE(redrawsOnHostChange(kSlope));
    EXPECT_FALSE(redrawsOnHostChange(kType));
    type->endEdit();
    EXPECT_TRUE(redrawsOnHostChange(kSlope));
}

TEST(FilterViewAlone, SlopeChangesNeedTheTypeControlKnown) {
    NullListener editor;
    Ref<FilterView> view{new FilterView(Rect{})};
    Ref<Control> slope{new Control(Rect{}, &editor, kVcfTag + kSlope)};
    view->addControl(slope.get());
    const int before = view->invalidations;
    // The slope control is known and idle, but the type control was never added, so the slope's
    // second condition is not met and nothing redraws.
    view->setParamNormalized(kSlope);
    EXPECT_EQ(view->invalidations, before);
}

TEST_F(FilterViewTest, LeavingTheTreeForgetsTheControls) {
    addAll();
    Control* cutoff = view->getControl(kCutoff);
    EXPECT_EQ(cutoff->referenceCount(), 2);
    // Leaving undoes both halves of addControl(): the reference, so the count falls from 2 to 1,
    // and the listening, so a later cutoff change no longer reaches the view.
    view->removed();
    for (int32_t id = kSlope; id <= kCutoff; ++id) EXPECT_EQ(view->getControl(id), nullptr) << id;
    EXPECT_EQ(cutoff->referenceCount(), 1);
    const int before = view->invalidations;
    cutoff->valueChanged();
    EXPECT_EQ(view->invalidations, before);
    EXPECT_FALSE(redrawsOnHostChange(kCutoff));
    FilterSettings settings;
    EXPECT_FALSE(view->readSettings(settings));
}

TEST(FilterViewAlone, AClosingTreeMayReleaseTheControlsBeforeTheView) {
    // The editor's tree: the knobs come before the view, and the controller
    // keeps the view for the next editor. Tearing the tree down releases
    // children in order, so the knobs go before the view leaves the tree.
    NullListener editor;
    Ref<FilterView> kept{new FilterView(Rect{0, 0, 100, 50})};
    auto* tree = new ViewContainer(Rect{0, 0, 300, 200});
    for (int32_t id = kSlope; id <= kCutoff; ++id) {
        auto* knob = new Control(Rect{}, &editor, kVcfTag + id);
        tree->addView(knob);
        kept->addControl(knob);
    }
    // The tree takes over one reference in addView() and drops it on teardown. Without this extra
    // one the view would be destroyed with the tree while kept still pointed at it.
    kept->remember();
    tree->addView(kept.get());
    tree->attached(nullptr); // shown
    tree->forget();
    // Null entries show that the view let go of its controls during the teardown, so the host
    // change below finds none to use.
    for (int32_t id = kSlope; id <= kCutoff; ++id) EXPECT_EQ(kept->getControl(id), nullptr) << id;
    kept->setParamNormalized(kCutoff);
}

TEST(FilterViewAlone, ResponsesAndPixelFormat) {
    std::vector<float> viaView(64), viaCore(64);
    // The view's functions must give the same floats as the free ones, so the comparison is exact,
    // with no tolerance.
    CVCFView::response(viaView.data(), 64, 0.4, 0.6, 0.3, 4, 0);
    ambrel::editor::response(viaCore.data(), 64, 0.4, 0.6, 0.3, 4, 0);
    EXPECT_EQ(viaView, viaCore);
    CVCFView::moogResponse(viaView.data(), 64, 0.4, 0.6);
    ambrel::editor::moogResponse(viaCore.data(), 64, 0.4, 0.6);
    EXPECT_EQ(viaView, viaCore);

    Ref<CVCFView> view{new CVCFView(Rect{})};
    const ambrel::ui::PixelFormat* format = view->getPixelFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->depthBufferSize, 32u);
    EXPECT_EQ(format->stencilBufferSize, 0u);
    EXPECT_EQ(format->samples, 4u);
    EXPECT_EQ(format->flags, ambrel::ui::PixelFormat::kMultiSample);
}

} // namespace
} // namespace VSTGUI
