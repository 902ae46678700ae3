#include "engine/HostLoop.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Frame counts beyond this are not loops anyone plays (about six years at
// 384 kHz), and they stay exact in a double.
constexpr double kMaxFrames = 1e14;

// Loop ends on half a frame are common (a sixteenth at 44.1 kHz and 120
// BPM is 5512.5 frames). They go to the later frame, whatever the rounding of
// the subtraction that led there, so that every host block of a pass, each
// from its own position, names the same frame. The margin lies far above that
// rounding (below 1e-6 frames for positions within days of music) and far
// below anything a host could mean.
constexpr double kHalfFrameMargin = 1e-4;

// A distance in quarter notes as whole frames, rounded to the nearest frame.
bool framesOf(double ppq, double ppqPerFrame, int64_t& frames) {
    const double x = ppq / ppqPerFrame;
    if (!(x >= 0.0 && x <= kMaxFrames)) return false;
    frames = static_cast<int64_t>(std::floor(x + 0.5 + kHalfFrameMargin));
    return true;
}
} // namespace

int64_t loopFrames(double cycleStart, double cycleEnd, double ppqPerFrame) {
    if (!(ppqPerFrame > 0.0) || !std::isfinite(ppqPerFrame) || !std::isfinite(cycleStart) ||
        !std::isfinite(cycleEnd) || !(cycleEnd > cycleStart))
        return 0;
    int64_t n = 0;
    if (!framesOf(cycleEnd - cycleStart, ppqPerFrame, n)) return 0;
    return n > 0 ? n : 1;
}

LoopedPosition loopedPosition(double hostMusic, int64_t offset, int32_t frames, double ppqPerFrame,
                              double cycleStart, double cycleEnd) {
    LoopedPosition linear{hostMusic + static_cast<double>(offset) * ppqPerFrame, -1};
    const int64_t length = loopFrames(cycleStart, cycleEnd, ppqPerFrame);
    if (length == 0 || !(hostMusic < cycleEnd) || offset < 0 || frames <= 0) return linear;
    // The host block's frame that plays the loop start.
    int64_t toEnd = 0;
    if (!framesOf(cycleEnd - hostMusic, ppqPerFrame, toEnd)) return linear;
    if (offset < toEnd) {
        const int64_t restart = toEnd - offset;
        if (restart < frames) linear.restart = static_cast<int32_t>(restart);
        return linear;
    }
    // Past the wrap: counted from the loop start, once more for every further
    // pass the block lies in.
    const int64_t into = (offset - toEnd) % length;
    const int64_t next = into == 0 ? 0 : length - into;
    return {cycleStart + static_cast<double>(into) * ppqPerFrame, next < frames ? static_cast<int32_t>(next) : -1};
}

} // namespace Steinberg::Vst::AmbrelSynth
