/*
 * Turns a song's tempo changes into constant-tempo segments and answers time queries from them.
 * The constructor walks the changes in tick order and adds up elapsed seconds, so each segment
 * knows when it begins. The queries then find the segment in force by binary search and, for times
 * and positions, extend it linearly.
 */
#include "TempoMap.h"

#include <algorithm>

namespace ambrel::render {

TempoMap::TempoMap(const Song& song, double initialBpm) : ticksPerQuarter_(std::max(song.ticksPerQuarter, 1))
{
    const auto segmentFor = [this](std::int64_t tick, double seconds, double bpm) {
        return Segment{tick, seconds, bpm, 60.0 / (bpm * ticksPerQuarter_)};
    };
    segments_.push_back(segmentFor(0, 0.0, initialBpm));

    std::vector<TempoChange> changes = song.tempoChanges;
    // Stable, so that of several changes on one tick the last in the source is applied last and
    // wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    for (const TempoChange& change : changes) {
        const std::int64_t tick = std::max<std::int64_t>(change.tick, 0);
        Segment& last = segments_.back();
        // A change at tick 0 replaces the initial tempo here, which keeps the segments' ticks
        // strictly increasing.
        if (tick == last.tick) {
            last = segmentFor(tick, last.seconds, change.bpm);
            continue;
        }
        // With 480 ticks per quarter at 120 bpm, a change to 60 bpm at tick 960 starts at 1.0 s,
        // and tick 1440 then falls at 2.0 s.
        const double seconds = last.seconds + static_cast<double>(tick - last.tick) * last.secondsPerTick;
        segments_.push_back(segmentFor(tick, seconds, change.bpm));
    }
}

double TempoMap::secondsAt(std::int64_t tick) const
{
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](std::int64_t t, const Segment& s) { return t < s.tick; });
    const Segment& segment = after == segments_.begin() ? segments_.front() : *std::prev(after);
    return segment.seconds + static_cast<double>(tick - segment.tick) * segment.secondsPerTick;
}

double TempoMap::bpmAtTick(std::int64_t tick) const
{
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](std::int64_t t, const Segment& s) { return t < s.tick; });
    return (after == segments_.begin() ? segments_.front() : *std::prev(after)).bpm;
}

TempoMap::Position TempoMap::positionAt(double seconds) const
{
    // A time exactly on a boundary belongs to the segment that starts there.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                                  [](double s, const Segment& segment) { return s < segment.seconds; });
    const Segment& segment = after == segments_.begin() ? segments_.front() : *std::prev(after);
    const double ticks = static_cast<double>(segment.tick) + (seconds - segment.seconds) / segment.secondsPerTick;
    return Position{segment.bpm, ticks / ticksPerQuarter_};
}

} // namespace ambrel::render
