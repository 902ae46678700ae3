#pragma once

#include "Song.h"

#include <cstdint>
#include <vector>

namespace ambrel::render {

// Converts between a song's ticks, seconds and quarter notes. The tempo before the
// first tempo change (and throughout when there is none) is initialBpm; of
// several changes on one tick the last counts.
class TempoMap {
public:
    TempoMap(const Song& song, double initialBpm);

    double secondsAt(std::int64_t tick) const;
    double bpmAtTick(std::int64_t tick) const;

    struct Position {
        double bpm = 120.0;
        double quarters = 0.0; // musical position in quarter notes
    };
    // The tempo in force and the musical position at a time in seconds (>= 0).
    Position positionAt(double seconds) const;

private:
    struct Segment {
        std::int64_t tick = 0;
        double seconds = 0.0;
        double bpm = 120.0;
        double secondsPerTick = 0.0;
    };

    std::int32_t ticksPerQuarter_;
    std::vector<Segment> segments_; // at least one, starting at tick 0
};

} // namespace ambrel::render
