#pragma once

#include "Song.h"
#include "TempoMap.h"

#include <cstdint>
#include <vector>

namespace ambrel::render {

// A note event placed on the frame timeline of a render.
struct TimedNote {
    std::int64_t frame = 0;
    bool on = true;
    std::int16_t channel = 0;
    std::int16_t key = 0;
    float velocity = 0.0f; // 0..1
};

// Everything the render loop needs to know in advance: the notes in frame order,
// the total length, and the most notes any one block carries (the size of the
// event list), so the loop itself never allocates.
struct RenderPlan {
    std::vector<TimedNote> notes;
    std::int64_t songFrames = 0;  // frames up to the song's end
    std::int64_t totalFrames = 0; // song plus tail
    std::int32_t maxNotesPerBlock = 0;
};

// The longest render the tool accepts, in seconds of audio.
inline constexpr double kMaxRenderSeconds = 3600.0;

// Places the song's events on frames (rounded to the nearest frame) at the given
// rate and adds tailSeconds after its end. Throws ToolError when the result would
// be longer than kMaxRenderSeconds.
RenderPlan planRender(const Song& song, const TempoMap& tempo, double sampleRate, double tailSeconds,
                      std::int32_t blockSize);

} // namespace ambrel::render
