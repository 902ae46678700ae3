#include "editor/AmbrelGlowDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Point = gls::Point<float>;

// What the glow emission handed to its sink: every point of every batch, in
// order, and the batch sizes.
struct Emitted {
    std::vector<Point> points;
    std::vector<int32_t> batches;
};

void record(int32_t count, void* context) {
    auto* emitted = static_cast<Emitted*>(context);
    emitted->batches.push_back(count);
    for (int32_t i = 0; i < count; ++i) {
        const float* vertex = AmbrelGlowDraw::vertices + 3 * i;
        emitted->points.push_back({vertex[0], vertex[1]});
        EXPECT_EQ(vertex[2], 1.0f);
    }
}

Emitted emitValues(float startX, const std::vector<float>& values) {
    Emitted emitted;
    AmbrelGlowDraw::emitGlowline(startX, values.data(), static_cast<int32_t>(values.size()), record, &emitted);
    return emitted;
}

Emitted emitPoints(const std::vector<Point>& points) {
    Emitted emitted;
    AmbrelGlowDraw::emitGlowline(points.data(), static_cast<int32_t>(points.size()), record, &emitted);
    return emitted;
}

void expectPoints(const std::vector<Point>& actual, const std::vector<Point>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << "point " << i;
    }
}

class GlowDraw : public testing::Test {
protected:
    // The clamping of sampled curves follows the height of the last setSize.
    void SetUp() override { AmbrelGlowDraw::setSize(200, 100); }
};

TEST_F(GlowDraw, ProjectionMapsThePixelsOfTheViewportOntoClipSpace) {
    const float expected[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    const float* m = AmbrelGlowDraw::projection();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;

    AmbrelGlowDraw::setSize(200, 100);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(AmbrelGlowDraw::projection()[i], expected[i]) << i;

    AmbrelGlowDraw::setSize(400, 50);
    EXPECT_FLOAT_EQ(AmbrelGlowDraw::projection()[0], 0.005f);
    EXPECT_FLOAT_EQ(AmbrelGlowDraw::projection()[5], 0.04f);
    // (400, 50) lands on the upper right corner.
    EXPECT_FLOAT_EQ(400 * m[0] + m[12], 1.0f);
    EXPECT_FLOAT_EQ(50 * m[5] + m[13], 1.0f);
}

TEST_F(GlowDraw, SampledCurveEmitsFourPointsPerColumnWhereItIsFlat) {
    expectPoints(emitValues(0, {10, 10}).points, {{0, 10}, {0.25f, 10}, {0.5f, 10}, {0.75f, 10}});
    expectPoints(emitValues(5, {0, 1, 0.5f}).points,
                 {{5, 0}, {5.25f, 0.25f}, {5.5f, 0.5f}, {5.75f, 0.75f},
                  {6, 1}, {6.25f, 0.875f}, {6.5f, 0.75f}, {6.75f, 0.625f}});
}

TEST_F(GlowDraw, SampledCurveEmitsAPointEveryQuarterPixelInYWhereItIsSteep) {
    std::vector<Point> rising;
    std::vector<Point> falling;
    for (int k = 0; k < 8; ++k) {
        rising.push_back({0.125f * static_cast<float>(k), 0.25f * static_cast<float>(k)});
        falling.push_back({0.125f * static_cast<float>(k), 2 - 0.25f * static_cast<float>(k)});
    }
    expectPoints(emitValues(0, {0, 2}).points, rising);
    expectPoints(emitValues(0, {2, 0}).points, falling);
}

TEST_F(GlowDraw, SampledCurveMeasuresEachStepFromTheRunningHeight) {
    // The steep column overshoots to 2.25 (nine quarter steps); the next
    // column goes from there down to 2.1, not from 2.1 to 2.1.
    const Emitted emitted = emitValues(0, {0, 2.1f, 2.1f});
    ASSERT_EQ(emitted.points.size(), 9u + 4u);
    EXPECT_FLOAT_EQ(emitted.points[8].y, 2.0f);
    EXPECT_FLOAT_EQ(emitted.points[9].x, 1.0f);
    EXPECT_FLOAT_EQ(emitted.points[9].y, 2.25f);
    EXPECT_NEAR(emitted.points[12].y, 2.25f - 0.75f * 0.15f, 1e-5f);
}

TEST_F(GlowDraw, SampledCurveIsLimitedToTenPixelsBeyondTheView) {
    // The view is 100 high: everything lies in -10 ... 110.
    for (const Point& p : emitValues(0, {1000, 1e30f, std::numeric_limits<float>::infinity()}).points)
        EXPECT_FLOAT_EQ(p.y, 110.0f);
    for (const Point& p : emitValues(0, {-50, -1e30f}).points) EXPECT_FLOAT_EQ(p.y, -10.0f);

    // From the bottom limit to the top: a quarter-pixel climb of 120 pixels.
    const Emitted climb = emitValues(0, {-60, 200});
    EXPECT_EQ(climb.points.size(), 480u);
    EXPECT_FLOAT_EQ(climb.points.front().y, -10.0f);
    EXPECT_FLOAT_EQ(climb.points.back().y, 110.0f - 0.25f);

    AmbrelGlowDraw::setSize(200, 40);
    EXPECT_FLOAT_EQ(emitValues(0, {1000, 1000}).points[0].y, 50.0f);
}

TEST_F(GlowDraw, SampledCurveSurvivesValuesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // They are drawn at the bottom limit.
    const Emitted emitted = emitValues(0, {nan, 0, nan});
    ASSERT_FALSE(emitted.points.empty());
    EXPECT_FLOAT_EQ(emitted.points.front().y, -10.0f);
    for (const Point& p : emitted.points) {
        EXPECT_GE(p.y, -10.0f);
        EXPECT_LE(p.y, 0.25f); // a steep column may overshoot by one step
    }
}

TEST_F(GlowDraw, PolylineIsSampledEveryQuarterPixelAlongItsLength) {
    expectPoints(emitPoints({{0, 0}, {1, 0}}).points, {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}});
    expectPoints(emitPoints({{0, 0}, {0.2f, 0}}).points, {});

    // 5 pixels long: 20 points of (0.15, 0.2).
    const Emitted diagonal = emitPoints({{0, 0}, {3, 4}});
    ASSERT_EQ(diagonal.points.size(), 20u);
    EXPECT_FLOAT_EQ(diagonal.points[19].x, 19 * 0.15f);
    EXPECT_FLOAT_EQ(diagonal.points[19].y, 19 * 0.2f);
}

TEST_F(GlowDraw, PolylineCarriesTheRemainderOfASegmentIntoTheNext) {
    // A too-short segment is skipped and the next starts where the last point
    // was emitted from; 1.1 pixels give four points and leave p at 1.0.
    expectPoints(emitPoints({{0, 0}, {0.2f, 0}, {1, 0}}).points, {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}});
    const Emitted carried = emitPoints({{0, 0}, {1.1f, 0}, {2.1f, 0}});
    ASSERT_EQ(carried.points.size(), 8u);
    EXPECT_FLOAT_EQ(carried.points[4].x, 1.1f / 4.4f * 4);
    EXPECT_NEAR(carried.points[7].x, 1.0f + 0.75f * 1.1f / 1.1f, 1e-5f);
}

TEST_F(GlowDraw, FewerThanTwoInputPointsDrawNothing) {
    const float value = 5;
    const Point point{1, 2};
    Emitted emitted;
    AmbrelGlowDraw::emitGlowline(0, &value, 1, record, &emitted);
    AmbrelGlowDraw::emitGlowline(0, &value, 0, record, &emitted);
    AmbrelGlowDraw::emitGlowline(&point, 1, record, &emitted);
    AmbrelGlowDraw::emitGlowline(&point, -3, record, &emitted);
    EXPECT_TRUE(emitted.batches.empty());
    // A polyline of which no segment is long enough has no batch either.
    EXPECT_TRUE(emitPoints({{0, 0}, {0.1f, 0}, {0.2f, 0}}).batches.empty());
}

TEST_F(GlowDraw, PointsAreHandedOnInBatchesOf256AndTheRestAtTheEnd) {
    // 100 flat columns: 400 points, continuing seamlessly across the batch.
    const Emitted flat = emitValues(0, std::vector<float>(101, 20.0f));
    EXPECT_EQ(flat.batches, (std::vector<int32_t>{256, 144}));
    ASSERT_EQ(flat.points.size(), 400u);
    for (size_t i = 0; i < flat.points.size(); ++i) EXPECT_FLOAT_EQ(flat.points[i].x, 0.25f * static_cast<float>(i));

    // Exactly one full batch: no empty one after it.
    EXPECT_EQ(emitValues(0, std::vector<float>(65, 20.0f)).batches, std::vector<int32_t>{256});
    // The polyline batches the same way: 600 points.
    EXPECT_EQ(emitPoints({{0, 0}, {150, 0}}).batches, (std::vector<int32_t>{256, 256, 88}));
}

TEST_F(GlowDraw, HandleCornersAndTheirTextureCoordinatesInStripOrder) {
    float positions[8];
    float textureCoordinates[8];
    AmbrelGlowDraw::handleCorners({10, 10}, false, 5, positions, textureCoordinates);
    const float corners[8] = {5, 5, 15, 5, 5, 15, 15, 15};
    const float upright[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(positions[i], corners[i]) << i;
        EXPECT_FLOAT_EQ(textureCoordinates[i], upright[i]) << i;
    }
    AmbrelGlowDraw::handleCorners({10, 10}, true, 5, positions, textureCoordinates);
    const float turned[8] = {1, 0, 1, 1, 0, 0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(positions[i], corners[i]) << i;
        EXPECT_FLOAT_EQ(textureCoordinates[i], turned[i]) << i;
    }
}

TEST_F(GlowDraw, AreaUnderASampledCurveIsAStripFromTheBaseline) {
    std::vector<Point> strip(AmbrelGlowDraw::maxFillVertices);
    const float values[3] = {1, 2, -1};
    ASSERT_EQ(AmbrelGlowDraw::areaStrip(3, values, 3, strip.data()), 6);
    expectPoints({strip.begin(), strip.begin() + 6}, {{3, 0}, {3, 1}, {4, 0}, {4, 2}, {5, 0}, {5, -1}});

    // More than 2000 values stop at the array's end.
    const std::vector<float> wide(2500, 7.0f);
    strip.push_back({-1, -1}); // one past the array's room: must stay untouched
    ASSERT_EQ(AmbrelGlowDraw::areaStrip(0, wide.data(), 2500, strip.data()), 4000);
    EXPECT_FLOAT_EQ(strip[3999].x, 1999.0f);
    EXPECT_FLOAT_EQ(strip[4000].x, -1.0f);
    EXPECT_EQ(AmbrelGlowDraw::areaStrip(0, wide.data(), -1, strip.data()), 0);
}

} // namespace
