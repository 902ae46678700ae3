/*
 * Checks the geometry behind the envelope display: the drawing area, the eight points laid out
 * from the four values, the mapping of mouse positions, the choice of a handle and the dragging of
 * it. Most cases use a 330 by 200 viewport, which leaves an inner area from 10 to 320 across and
 * from 10 to 190 up, with y growing upwards. Expected numbers are worked out by hand from that
 * area, so a change to the margin or the segment shares moves nearly all of them.
 */
#include "editor/EnvelopeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrel::editor {
namespace {

using P = gls::Point<float>;

// The tolerance of 1e-4 pixels absorbs float rounding in the sums of segment widths; what names
// the failing point.
void expectPoint(const P& actual, float x, float y, const char* what) {
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
}

TEST(EnvelopeGeometry, AreaOfA330By200Viewport) {
    const EnvelopeArea area = envelopeArea(330, 200);
    EXPECT_EQ(area.margin, 10);
    EXPECT_FLOAT_EQ(area.innerWidth, 310);
    EXPECT_FLOAT_EQ(area.innerHeight, 180);
    EXPECT_FLOAT_EQ(area.bottom, 10);
    EXPECT_FLOAT_EQ(area.top, 190);
    // Attack, decay and release get 86.8 pixels each at most, 0.28 of the inner 310. The remaining
    // 49.6 belong to the sustain segment.
    EXPECT_NEAR(area.segmentWidth(), 86.8f, 1e-4f);
}

TEST(EnvelopeGeometry, MarginIsTheRoundedThirtyThirdOfTheWidth) {
    struct Case {
        int32_t width;
        int32_t margin;
    };
    // The widths sit on both sides of the rounding points: 346 / 33 = 10.48 gives 10 and 350 / 33
    // = 10.6 gives 11, while 16 / 33 = 0.48 gives 0 and 17 / 33 = 0.52 gives 1.
    for (const Case c : {Case{330, 10}, Case{350, 11}, Case{346, 10}, Case{16, 0}, Case{17, 1}, Case{0, 0}}) {
        const EnvelopeArea area = envelopeArea(c.width, 100);
        EXPECT_EQ(area.margin, c.margin) << c.width;
        EXPECT_FLOAT_EQ(area.innerWidth, static_cast<float>(c.width - 2 * c.margin)) << c.width;
        // The margin comes from the width but is taken off the height too: a width of 350 leaves
        // 100 - 22 = 78.
        EXPECT_FLOAT_EQ(area.innerHeight, static_cast<float>(100 - 2 * c.margin)) << c.width;
    }
}

TEST(EnvelopeGeometry, AllValuesZeroCollapsesTheTimesToTheSustainSegment) {
    const EnvelopePoints p = layoutEnvelope(envelopeArea(330, 200), {});
    expectPoint(p[kEnvelopeStart], 10, 10, "P0");
    // With attack 0 the peak stands right above the start, still at full height.
    expectPoint(p[kAttackEnd], 10, 190, "P1");
    expectPoint(p[kDecayHandle], 10, 10, "P2");
    expectPoint(p[kDecayEnd], 10, 10, "P3");
    // The sustain segment keeps its 49.6 pixels whatever the values, with its handle in the middle
    // at 10 + 24.8.
    expectPoint(p[kSustainHandle], 34.8f, 10, "P4");
    expectPoint(p[kSustainEnd], 59.6f, 10, "P5");
    expectPoint(p[kReleaseEnd], 59.6f, 10, "P6");
    expectPoint(p[kTimeAxisEnd], 320, 10, "P7");
}

TEST(EnvelopeGeometry, PointsFollowTheValues) {
    struct Case {
        EnvelopeValues values;
        float xA, xD, yS, xS, xR;
    };
    // In the second case attack ends at 10 + 0.5 x 86.8 = 53.4 and decay at 53.4 + 21.7 = 75.1.
    // Sustain lies at 10 + 0.5 x 180 = 100 and ends at 75.1 + 49.6 = 124.7, and release ends 86.8
    // later at 211.5.
    const Case cases[] = {
        // The three times at their longest end the release at the right end.
        {{1, 1, 1, 1}, 96.8f, 183.6f, 190, 233.2f, 320},
        {{0.5f, 0.25f, 0.5f, 1}, 53.4f, 75.1f, 100, 124.7f, 211.5f},
        {{0, 1, 0, 0}, 10, 96.8f, 10, 146.4f, 146.4f},
    };
    const EnvelopeArea area = envelopeArea(330, 200);
    for (const Case& c : cases) {
        const EnvelopePoints p = layoutEnvelope(area, c.values);
        expectPoint(p[kEnvelopeStart], 10, 10, "P0");
        expectPoint(p[kAttackEnd], c.xA, 190, "P1");
        // The decay handle sits on the baseline below the end of decay, so it shares its x but not
        // the sustain level.
        expectPoint(p[kDecayHandle], c.xD, 10, "P2");
        expectPoint(p[kDecayEnd], c.xD, c.yS, "P3");
        expectPoint(p[kSustainHandle], (c.xD + c.xS) / 2, c.yS, "P4");
        expectPoint(p[kSustainEnd], c.xS, c.yS, "P5");
        expectPoint(p[kReleaseEnd], c.xR, 10, "P6");
        expectPoint(p[kTimeAxisEnd], 320, 10, "P7");
    }
    // At the longest times the end of release meets the end of the axis exactly.
    const EnvelopePoints longest = layoutEnvelope(area, {1, 1, 1, 1});
    EXPECT_FLOAT_EQ(longest[kReleaseEnd].x, longest[kTimeAxisEnd].x);
}

TEST(EnvelopeGeometry, OutlineRunsThroughStartAttackDecaySustainAndRelease) {
    const EnvelopePoints p = layoutEnvelope(envelopeArea(330, 200), {0.5f, 0.25f, 0.5f, 1});
    const auto outline = envelopeOutline(p);
    // The decay handle lies off the curve and the axis end beyond it. The sustain handle is
    // already on the line between its neighbours.
    const int32_t expected[] = {kEnvelopeStart, kAttackEnd, kDecayEnd, kSustainEnd, kReleaseEnd};
    for (size_t i = 0; i < outline.size(); ++i) {
        // Compared exactly, since the outline should hold the same points and not recomputed ones.
        EXPECT_EQ(outline[i].x, p[static_cast<size_t>(expected[i])].x) << i;
        EXPECT_EQ(outline[i].y, p[static_cast<size_t>(expected[i])].y) << i;
    }
}

TEST(EnvelopeGeometry, MousePositionsConvertToViewportPixels) {
    struct Case {
        ui::Rect view;
        int32_t width, height;
        ui::Point where;
        P expected;
    };
    // Rectangles read left, top, right, bottom. In the third case the view is 165 by 100, so the
    // scale is 2: x is (30 - 20) x 2 = 20 and y is (130 - 120) x 2 = 20, counted from the bottom
    // edge.
    const Case cases[] = {
        // Uniform scale 2; y turns upwards from the view's bottom edge.
        {{20, 30, 185, 130}, 330, 200, {20, 130}, {0, 0}},
        {{20, 30, 185, 130}, 330, 200, {185, 30}, {330, 200}},
        {{20, 30, 185, 130}, 330, 200, {30, 120}, {20, 20}},
        // Unequal ratios take the larger one (3 across, 2 down).
        {{0, 0, 110, 100}, 330, 200, {10, 90}, {30, 30}},
        // Outside the view the mapping continues.
        {{20, 30, 185, 130}, 330, 200, {10, 140}, {-20, -20}},
        // A view without width scales by its height alone.
        {{0, 0, 0, 100}, 330, 200, {5, 50}, {10, 100}},
        // No extent at all: no scale.
        {{0, 0, 0, 0}, 330, 200, {5, 50}, {0, 0}},
    };
    for (const Case& c : cases) {
        const P p = viewToViewport(c.where, c.view, c.width, c.height);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.where.x << ", " << c.where.y;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.where.x << ", " << c.where.y;
    }
}

TEST(EnvelopeGeometry, AClickGrabsTheNearestHandleWithin48Pixels) {
    // All zero: P1 (10, 190), P2 (10, 10), P4 (34.8, 10), P6 (59.6, 10).
    const EnvelopePoints p = layoutEnvelope(envelopeArea(330, 200), {});
    struct Case {
        P mouse;
        int32_t grabbed;
    };
    // The result is a point index, or -1 for none. From (50, 20) the release end is about 13.9
    // pixels away and the sustain handle about 18.2, so the nearer one wins.
    const Case cases[] = {
        {{10, 190}, kAttackEnd},
        {{57.9f, 190}, kAttackEnd}, // 47.9 pixels
        {{58, 190}, -1},            // exactly 48 pixels: outside
        {{59, 190}, -1},            // 49 pixels from P1, far from the others
        {{10, 100}, -1},            // 90 from P1 and P2
        {{20, 10}, kDecayHandle},   // 10 from P2, 14.8 from P4
        {{30, 10}, kSustainHandle}, // 20 from P2, 4.8 from P4
        {{50, 20}, kReleaseEnd},
        {{10, 0}, kDecayHandle},    // below the view: still within reach
        // Points without handles (P0, P3, P5, P7) are never grabbed.
        {{320, 10}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(grabEnvelopeHandle(p, c.mouse), c.grabbed) << c.mouse.x << ", " << c.mouse.y;
}

TEST(EnvelopeGeometry, OnEqualDistancesTheEarlierHandleWins) {
    // Handles stand 20 pixels apart, so a click halfway between two is 10 from both and the lower
    // index has to win.
    EnvelopePoints p{};
    p[kAttackEnd] = {0, 0};
    p[kDecayHandle] = {20, 0};
    p[kSustainHandle] = {40, 0};
    p[kReleaseEnd] = {60, 0};
    // Points without handles lying under the click do not count.
    p[kEnvelopeStart] = p[kDecayEnd] = p[kSustainEnd] = p[kTimeAxisEnd] = {10, 0};
    EXPECT_EQ(grabEnvelopeHandle(p, {10, 0}), kAttackEnd);
    EXPECT_EQ(grabEnvelopeHandle(p, {30, 0}), kDecayHandle);
    EXPECT_EQ(grabEnvelopeHandle(p, {50, 0}), kSustainHandle);
}

TEST(EnvelopeGeometry, HandlesEditAttackDecaySustainAndRelease) {
    // Indexed by point. The two entries for decay and sustain belong to their handles, not to the
    // ends of those segments.
    const int32_t expected[kEnvelopePointCount] = {-1, kAttack, kDecay, -1, kSustain, -1, kRelease, -1};
    for (int32_t i = 0; i < kEnvelopePointCount; ++i) {
        EXPECT_EQ(envelopeParameterOfHandle(i), expected[i]) << i;
        // A handle is drawn exactly where a point edits a parameter.
        EXPECT_EQ(kEnvelopeShowHandle[static_cast<size_t>(i)], expected[i] >= 0) << i;
    }
}

// A drag from a mouse-down at the grabbed handle.
struct Drag {
    // Has to be declared before down, whose initializer uses it; points in turn starts as a copy
    // of down.
    EnvelopeArea area = envelopeArea(330, 200);
    // The layout at the mouse-down, which stays unchanged through the drag; points holds the
    // result of the latest move.
    EnvelopePoints down;
    EnvelopePoints points;
    explicit Drag(const EnvelopeValues& values) : down(layoutEnvelope(area, values)), points(down) {}

    // Moves the mouse by (dx, dy) from the handle's position at the mouse-down and returns the new
    // parameter value. Offsets of repeated calls do not add up, because down is passed each time.
    float move(int32_t handle, float dx, float dy) {
        const P at = down[static_cast<size_t>(handle)];
        return dragEnvelopeHandle(handle, area, down, at, {at.x + dx, at.y + dy}, points);
    }
};

TEST(EnvelopeGeometry, DraggingAttackShiftsEveryLaterPoint) {
    Drag drag({0, 0.5f, 0.5f, 0.5f});
    // 31 pixels of an 86.8 pixel segment make 0.357. The vertical 17 must have no effect.
    const float value = drag.move(kAttackEnd, 31, 17);
    EXPECT_NEAR(value, 31 / 86.8f, 1e-5f);
    EXPECT_NEAR(value, 0.357f, 1e-3f);
    for (size_t i = kAttackEnd; i <= kReleaseEnd; ++i) {
        EXPECT_NEAR(drag.points[i].x, drag.down[i].x + 31, 1e-4f) << i;
        EXPECT_EQ(drag.points[i].y, drag.down[i].y) << i; // a time drag leaves the levels
    }
    // The two ends of the axis are not part of the shift.
    EXPECT_EQ(drag.points[kEnvelopeStart].x, drag.down[kEnvelopeStart].x);
    EXPECT_EQ(drag.points[kTimeAxisEnd].x, drag.down[kTimeAxisEnd].x);
}

TEST(EnvelopeGeometry, EveryMoveIsMeasuredFromTheMouseDown) {
    Drag drag({0, 0.5f, 0.5f, 0.5f});
    drag.move(kAttackEnd, 31, 0);
    // Must give 10 pixels from the original position, not 41 from the earlier move.
    const float value = drag.move(kAttackEnd, 10, 0);
    EXPECT_NEAR(value, 10 / 86.8f, 1e-5f);
    for (size_t i = kAttackEnd; i <= kReleaseEnd; ++i) EXPECT_NEAR(drag.points[i].x, drag.down[i].x + 10, 1e-4f) << i;
}

TEST(EnvelopeGeometry, TimeDragsStayBetweenThePreviousPointAndOneSegment) {
    struct Case {
        const char* what;
        EnvelopeValues values;
        int32_t handle;
        float dx;
        float value;
    };
    // Drags of 200 pixels exceed a segment in either direction and have to end at 0 or 1. The one
    // inside the range covers 43.4 / 86.8 = 0.5. In the last case a full release segment ends
    // exactly at P7, at 233.2 + 86.8 = 320.
    const Case cases[] = {
        {"attack left of P0", {0.5f, 0.5f, 0.5f, 0.5f}, kAttackEnd, -200, 0},
        {"attack beyond one segment", {0, 0.5f, 0.5f, 0.5f}, kAttackEnd, 200, 1},
        {"decay left of the end of attack", {0.5f, 0.5f, 0.5f, 0.5f}, kDecayHandle, -200, 0},
        {"decay beyond one segment", {0.5f, 0.5f, 0.5f, 0}, kDecayHandle, 200, 1},
        {"decay within its range", {0.5f, 0, 0.5f, 0}, kDecayHandle, 43.4f, 0.5f},
        {"release left of the end of sustain", {0.5f, 0.5f, 0.5f, 0.5f}, kReleaseEnd, -200, 0},
        {"release beyond one segment", {1, 1, 0.5f, 0.5f}, kReleaseEnd, 200, 1},
    };
    for (const Case& c : cases) {
        Drag drag(c.values);
        EXPECT_NEAR(drag.move(c.handle, c.dx, 0), c.value, 1e-5f) << c.what;
        const auto k = static_cast<size_t>(c.handle);
        // Handles start at index 1, so k - 1 is valid. A point may meet the one before it but not
        // pass it.
        EXPECT_GE(drag.points[k].x, drag.points[k - 1].x) << c.what;
        EXPECT_LE(drag.points[kReleaseEnd].x, drag.points[kTimeAxisEnd].x + 1e-4f) << c.what;
    }
}

TEST(EnvelopeGeometry, TheEndOfReleaseStopsAtTheEndOfTheAxis) {
    // Points as they may stand after host changes during a drag: the release
    // ends 10 pixels before P7 while the attack segment has room left.
    const EnvelopeArea area = envelopeArea(330, 200);
    // Set by hand, because layoutEnvelope would not place the points like this.
    EnvelopePoints down{};
    down[kEnvelopeStart] = {10, 10};
    down[kAttackEnd] = {20, 190};
    down[kDecayHandle] = down[kDecayEnd] = {200, 10};
    down[kSustainHandle] = {250, 100};
    down[kSustainEnd] = {300, 100};
    down[kReleaseEnd] = {310, 10};
    down[kTimeAxisEnd] = {320, 10};
    EnvelopePoints points = down;
    // The mouse asks for 50 pixels, and the segment limit would allow that. But the later points
    // shift along and the release end has just 10 left, so attack stops at 30, which is 20 / 86.8
    // = 0.23.
    const float value = dragEnvelopeHandle(kAttackEnd, area, down, {20, 190}, {70, 190}, points);
    EXPECT_FLOAT_EQ(points[kReleaseEnd].x, 320);
    EXPECT_FLOAT_EQ(points[kAttackEnd].x, 30);
    EXPECT_NEAR(value, 20 / area.segmentWidth(), 1e-6f);
}

TEST(EnvelopeGeometry, SustainDragsMoveTheLevelBetweenBottomAndTop) {
    struct Case {
        float dy;
        float value;
        float y;
    };
    // From sustain 0.5 (y = 100) in a 180 pixel high inner area.
    const Case cases[] = {{-45, 0.25f, 55}, {45, 0.75f, 145}, {500, 1, 190}, {-500, 0, 10}, {0, 0.5f, 100}};
    // A move of -45 is a quarter of the 180 pixels, so 0.5 drops to 0.25 and y to 55; moves of 500
    // either way stop at the edges. The horizontal 77 must not matter.
    for (const Case& c : cases) {
        Drag drag({0.5f, 0.5f, 0.5f, 0.5f});
        EXPECT_NEAR(drag.move(kSustainHandle, 77, c.dy), c.value, 1e-6f) << c.dy;
        // These three points share the sustain level and move together, which keeps the segment
        // flat.
        for (size_t i : {kDecayEnd, kSustainHandle, kSustainEnd}) {
            EXPECT_FLOAT_EQ(drag.points[i].y, c.y) << c.dy << " P" << i;
            EXPECT_EQ(drag.points[i].x, drag.down[i].x) << c.dy << " P" << i; // a level drag leaves the times
        }
    }
}

} // namespace
} // namespace ambrel::editor
