/*
 * Converts between the four normalized values and positions in the viewport, in both directions.
 * The area from envelopeArea sets the scale for both: layoutEnvelope spreads the values out from
 * it, and dragEnvelopeHandle divides by the same segment width and height to get a value back. A
 * mouse position has to pass through viewToViewport before it can be compared with the points.
 * Nothing is stored here, so the caller keeps the current points and a copy from mouse-down for
 * the length of a drag.
 */
#include "editor/EnvelopeGeometry.h"

#include <algorithm>
#include <cmath>

namespace ambrel::editor {
namespace {
// Share of the inner width of one time segment at value 1, and of the
// sustain segment (3 × 0.28 + 0.16 = 1). The sustain share is a float.
constexpr double kSegmentShare = 0.28;
constexpr float kSustainShare = 0.16f;
} // namespace

float EnvelopeArea::segmentWidth() const { return static_cast<float>(kSegmentShare * static_cast<double>(innerWidth)); }

EnvelopeArea envelopeArea(int32_t viewportWidth, int32_t viewportHeight) {
    EnvelopeArea area;
    // The margin depends on the width alone: a 330 × 200 viewport gets 10 pixels on all sides, an
    // inner area of 310 × 180, bottom 10 and top 190.
    area.margin = static_cast<int32_t>(std::lroundf(static_cast<float>(viewportWidth) / 33.0f));
    const float margin = static_cast<float>(area.margin);
    area.innerWidth = static_cast<float>(viewportWidth - 2 * area.margin);
    area.innerHeight = static_cast<float>(viewportHeight - 2 * area.margin);
    area.bottom = margin;
    area.top = margin + area.innerHeight;
    return area;
}

EnvelopePoints layoutEnvelope(const EnvelopeArea& area, const EnvelopeValues& values) {
    const double m = area.margin;
    const auto wi = static_cast<double>(area.innerWidth);
    const auto a = static_cast<double>(values.attack);
    const double ad = static_cast<double>(values.attack) + static_cast<double>(values.decay);
    const double adr = ad + static_cast<double>(values.release);
    const auto sustainShare = static_cast<double>(kSustainShare);

    // Each x adds up the shares before it. With margin 10, inner width 310, attack 0.5 and decay
    // 0.25, P1 lies at 10 + 43.4 = 53.4, P2 at 75.1 and P5 49.6 further on at 124.7.
    const float xA = static_cast<float>(m + kSegmentShare * a * wi);
    const float xD = static_cast<float>(m + kSegmentShare * ad * wi);
    const float xS = static_cast<float>(m + (kSegmentShare * ad + sustainShare) * wi);
    const float xR = static_cast<float>(m + (kSegmentShare * adr + sustainShare) * wi);
    const float yS = area.bottom + values.sustain * area.innerHeight;

    EnvelopePoints p;
    p[kEnvelopeStart] = {static_cast<float>(m), area.bottom};
    p[kAttackEnd] = {xA, area.top};
    p[kDecayHandle] = {xD, area.bottom};
    p[kDecayEnd] = {xD, yS};
    p[kSustainHandle] = {(xD + xS) / 2, yS};
    p[kSustainEnd] = {xS, yS};
    p[kReleaseEnd] = {xR, area.bottom};
    p[kTimeAxisEnd] = {static_cast<float>(m + wi), area.bottom};
    return p;
}

std::array<gls::Point<float>, kEnvelopeOutlineCount> envelopeOutline(const EnvelopePoints& points) {
    std::array<gls::Point<float>, kEnvelopeOutlineCount> outline;
    // The count of true flags in kEnvelopeInOutline must equal kEnvelopeOutlineCount, since n is
    // not checked against the array's size.
    size_t n = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (kEnvelopeInOutline[i]) outline[n++] = points[i];
    return outline;
}

gls::Point<float> viewToViewport(ambrel::ui::Point where, const ambrel::ui::Rect& viewSize, int32_t viewportWidth,
                                 int32_t viewportHeight) {
    // A view without extent has no scale (and no division by zero).
    const float viewWidth = static_cast<float>(viewSize.width());
    const float viewHeight = static_cast<float>(viewSize.height());
    const float sx = viewWidth > 0 ? static_cast<float>(viewportWidth) / viewWidth : 0.0f;
    const float sy = viewHeight > 0 ? static_cast<float>(viewportHeight) / viewHeight : 0.0f;
    // One scale serves both axes, so shapes are not distorted. A 100 × 50 view on a 200 × 100
    // viewport gives 2, and a point 10 right of the left edge and 5 above the bottom becomes (20,
    // 10).
    const float s = std::max(sx, sy);
    return {static_cast<float>(where.x - viewSize.left) * s, static_cast<float>(viewSize.bottom - where.y) * s};
}

int32_t grabEnvelopeHandle(const EnvelopePoints& points, gls::Point<float> mouse) {
    int32_t grabbed = -1;
    // Starting at the limit makes one comparison test both range and nearness; a handle exactly 48
    // pixels away is not grabbed.
    float nearest = kEnvelopeGrabDistanceSquared;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!kEnvelopeShowHandle[i]) continue;
        const float dx = points[i].x - mouse.x;
        const float dy = points[i].y - mouse.y;
        const float distance = dx * dx + dy * dy;
        if (distance < nearest) { // strictly nearer: on a tie the earlier point stays
            nearest = distance;
            grabbed = static_cast<int32_t>(i);
        }
    }
    return grabbed;
}

int32_t envelopeParameterOfHandle(int32_t point) {
    switch (point) {
    case kAttackEnd: return kAttack;
    case kDecayHandle: return kDecay;
    case kSustainHandle: return kSustain;
    case kReleaseEnd: return kRelease;
    default: return -1;
    }
}

float dragEnvelopeHandle(int32_t handle, const EnvelopeArea& area, const EnvelopePoints& downPoints,
                         gls::Point<float> downPos, gls::Point<float> mouse, EnvelopePoints& points) {
    if (handle == kSustainHandle) {
        // Adding the movement to the mouse-down position keeps the handle from jumping to the
        // mouse when it was grabbed off centre.
        const float y = std::clamp(mouse.y - downPos.y + downPoints[kSustainHandle].y, area.bottom, area.top);
        points[kDecayEnd].y = y;
        points[kSustainHandle].y = y;
        points[kSustainEnd].y = y;
        return (y - area.bottom) / area.innerHeight;
    }

    // A time handle measures its segment from the point before it: the attack
    // from P0, the decay from P1, the release from P5.
    const auto k = static_cast<size_t>(handle);
    // Handle 0 would wrap around here, as P0 has no point before it.
    const size_t previous = k - 1;
    const float u = area.segmentWidth();

    // The movement is measured from mouse-down, not from the last call, so clamped steps do not
    // add up and the handle follows again once the mouse returns.
    float delta = mouse.x - downPos.x;
    if (downPoints[k].x + delta < points[previous].x) delta = points[previous].x - downPoints[k].x;
    if (points[kTimeAxisEnd].x < delta + downPoints[kReleaseEnd].x)
        delta = points[kTimeAxisEnd].x - downPoints[kReleaseEnd].x;
    if (downPoints[k].x + delta - downPoints[previous].x > u) delta = u - downPoints[k].x + downPoints[previous].x;

    // Only x changes, and P7 stays put as the fixed end of the axis.
    for (size_t i = k; i <= kReleaseEnd; ++i) points[i].x = downPoints[i].x + delta;
    return (points[k].x - points[previous].x) / u;
}

} // namespace ambrel::editor
