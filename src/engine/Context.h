#pragma once

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Timing of one block, passed by value to every processor that needs it.
struct Context {
    double sampleRate = 48000.0;  // rate of the buffers being rendered
    double tempo = 120.0;         // beats per minute
    double ppqPosition = 0.0;     // quarter notes at the block's first frame
    double ppqPerSample = 120.0 / (60.0 * 48000.0);
    double cycleStart = -1.0;     // host loop in quarter notes, -1 without one
    double cycleEnd = -1.0;
    // The frame of this block on which the host's loop starts over (the first
    // frame after its end, which plays the loop start), or -1 when the loop
    // does not end inside the block. Host-rate frames; only the arpeggiator
    // reads it.
    int32_t loopRestart = -1;
};

} // namespace Steinberg::Vst::AmbrelSynth
