/*
 * Converts song ticks to seconds through the tempo map and then to frames, keeping the order of
 * the song's events. A second pass over the placed notes finds the fullest block.
 */
#include "RenderPlan.h"

#include "ToolError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrel::render {

RenderPlan planRender(const Song& song, const TempoMap& tempo, double sampleRate, double tailSeconds,
                      std::int32_t blockSize)
{
    const double songSeconds = tempo.secondsAt(song.endTick);
    // Written as a negated "<=" so that a NaN length is refused too.
    if (!(songSeconds + tailSeconds <= kMaxRenderSeconds)) {
        char message[160];
        std::snprintf(message, sizeof message, "the render would last %.0f s, more than the %.0f s allowed",
                      songSeconds + tailSeconds, kMaxRenderSeconds);
        throw ToolError(message);
    }

    RenderPlan plan;
    plan.songFrames = std::llround(songSeconds * sampleRate);
    // Rounds the sum once, so the total can differ by a frame from separately rounded parts.
    plan.totalFrames = std::llround((songSeconds + tailSeconds) * sampleRate);
    plan.notes.reserve(song.events.size());
    for (const NoteEvent& e : song.events) {
        TimedNote note;
        note.frame = std::llround(tempo.secondsAt(e.tick) * sampleRate);
        note.on = e.kind == NoteEvent::kOn;
        note.channel = e.channel;
        note.key = e.key;
        note.velocity = static_cast<float>(e.velocity) / 127.0f;
        plan.notes.push_back(note);
    }

    const std::int64_t block = std::max(blockSize, 1);
    std::int64_t currentBlock = -1;
    std::int32_t inBlock = 0;
    for (const TimedNote& note : plan.notes) {
        // With blocks of 512, frames 511 and 512 fall in blocks 0 and 1. Counting runs of equal
        // indexes needs notes in frame order.
        const std::int64_t index = note.frame / block;
        inBlock = index == currentBlock ? inBlock + 1 : 1;
        currentBlock = index;
        plan.maxNotesPerBlock = std::max(plan.maxNotesPerBlock, inBlock);
    }
    return plan;
}

} // namespace ambrel::render
