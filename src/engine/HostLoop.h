#pragma once

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Where a playing host's loop puts the frames that the engine renders ahead
// of it. The host wraps on the frame nearest to the loop end (the later one
// when the end lies half-way between two): that frame plays the loop start,
// and the frames after it count on from there. A block that
// the engine renders past the loop end, before the host has wrapped, has to
// take its musical position from the loop start as well, or the ticks after
// the wrap are computed from a position the host never plays.

// The loop's length in whole frames at `ppqPerFrame` (at least one), or 0
// when the cycle is no usable loop.
int64_t loopFrames(double cycleStart, double cycleEnd, double ppqPerFrame);

struct LoopedPosition {
    double ppq;           // musical position of the block's first frame
    int32_t restart;      // frame of the block that plays the loop start, -1 if none
};

// The block of `frames` frames that starts `offset` frames after a host block
// whose first frame is at `hostMusic`: its position and the frame, if any, on
// which the loop starts over inside it. Without a usable loop, or with the
// host block already at or past the loop end (a host plays on from there),
// the position runs on linearly and there is no restart.
LoopedPosition loopedPosition(double hostMusic, int64_t offset, int32_t frames, double ppqPerFrame,
                              double cycleStart, double cycleEnd);

} // namespace Steinberg::Vst::AmbrelSynth
