#pragma once

#include "editor/gls/Geometry.h"
#include "editor/ui/Geometry.h"

#include <array>
#include <cstdint>

// The envelope editor's geometry without any drawing: where the points of the
// attack-decay-sustain-release outline lie in the viewport, which handle a
// click grabs and where a drag moves the points. Positions are viewport pixels
// (origin lower left, y upwards); values are the normalized parameters 0…1.
namespace ambrel::editor {

// The eight points of the envelope, in this order.
enum EnvelopePoint : int32_t {
    kEnvelopeStart = 0, // P0: start, on the zero line
    kAttackEnd,         // P1: end of attack, at full level (attack handle)
    kDecayHandle,       // P2: on the zero line below the end of decay
    kDecayEnd,          // P3: end of decay, at the sustain level
    kSustainHandle,     // P4: middle of the sustain segment (handle drawn turned)
    kSustainEnd,        // P5: end of sustain, start of release
    kReleaseEnd,        // P6: end of release, on the zero line (release handle)
    kTimeAxisEnd,       // P7: right end of the time axis
    kEnvelopePointCount
};

using EnvelopePoints = std::array<gls::Point<float>, kEnvelopePointCount>;

// Per point: a handle is drawn there and can be grabbed.
inline constexpr std::array<bool, kEnvelopePointCount> kEnvelopeShowHandle{false, true, true, false,
                                                                          true,  false, true, false};
// Per point: the point belongs to the filled outline (P0, P1, P3, P5, P6).
inline constexpr std::array<bool, kEnvelopePointCount> kEnvelopeInOutline{true, true, false, true,
                                                                         false, true, true, false};
// Per point: a vertical line is drawn through it (P1, P2, P5).
inline constexpr std::array<bool, kEnvelopePointCount> kEnvelopeHasLine{false, true, true, false,
                                                                       false, true, false, false};
inline constexpr int32_t kEnvelopeOutlineCount = 5;

// A click grabs a handle closer than 48 pixels (squared distance below this).
inline constexpr float kEnvelopeGrabDistanceSquared = 2304.0f;

// The envelope's four parameters, in the order of their tags.
enum EnvelopeParameter : int32_t { kAttack = 0, kDecay, kSustain, kRelease, kEnvelopeParameterCount };

struct EnvelopeValues {
    float attack = 0;
    float decay = 0;
    float sustain = 0;
    float release = 0;
};

// The inner area of a viewport: a margin of lroundf(width / 33) pixels on all
// four sides.
struct EnvelopeArea {
    int32_t margin = 0;
    float innerWidth = 0;  // width − 2 × margin
    float innerHeight = 0; // height − 2 × margin
    float bottom = 0;      // y of the zero level
    float top = 0;         // y of the full level

    // The width of one time segment (attack, decay or release) at value 1.
    float segmentWidth() const;
};

EnvelopeArea envelopeArea(int32_t viewportWidth, int32_t viewportHeight);

// The points for the given values. Attack, decay and release each take up to
// 0.28 of the inner width; the sustain segment always takes 0.16 of it.
EnvelopePoints layoutEnvelope(const EnvelopeArea& area, const EnvelopeValues& values);

// The outline points (those with kEnvelopeInOutline) in index order.
std::array<gls::Point<float>, kEnvelopeOutlineCount> envelopeOutline(const EnvelopePoints& points);

// A mouse position in the view's parent coordinates (y downwards) converted
// to viewport pixels (y upwards). The scale is the larger of the two ratios of
// viewport to view size.
gls::Point<float> viewToViewport(ambrel::ui::Point where, const ambrel::ui::Rect& viewSize, int32_t viewportWidth,
                                 int32_t viewportHeight);

// The handle a click at `mouse` grabs: the nearest point with a handle within
// the grab distance, the earlier one on equal distances; −1 for none.
int32_t grabEnvelopeHandle(const EnvelopePoints& points, gls::Point<float> mouse);

// The parameter a handle edits (P1 attack, P2 decay, P4 sustain, P6 release),
// −1 for a point without a handle.
int32_t envelopeParameterOfHandle(int32_t point);

// Moves the grabbed handle for a drag from `downPos` to `mouse`. `downPoints`
// are the points at mouse-down, `points` the current points, which are updated:
// the sustain handle moves the sustain level (kept between bottom and top); a
// time handle moves its point and every later one up to P6 by the same amount,
// so the other times keep their length, limited so that the point does not
// pass the previous point, the end of release does not pass P7 and the segment
// does not exceed segmentWidth(). Returns the new value of the handle's
// parameter. `handle` must be one of P1, P2, P4, P6.
float dragEnvelopeHandle(int32_t handle, const EnvelopeArea& area, const EnvelopePoints& downPoints,
                         gls::Point<float> downPos, gls::Point<float> mouse, EnvelopePoints& points);

} // namespace ambrel::editor
