#pragma once

#include "engine/Context.h"
#include "engine/NoteEvent.h"
#include "voice/RandomSource.h"

#include <climits>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// Turns the held keys into a sequence of single notes on a grid of ticks
// locked to the host's musical position. Incoming notes are queued by
// handleEvent and applied to the sorted note list only at ticks; at every tick
// the previous note stops and the next one starts, both sent back through the
// router with source kArpeggiator at the tick's sample.
//
// The pattern position is the host's tick index, not the moment the keys were
// pressed: with three keys, range 1 and "Up", tick 10 plays the second-lowest
// key whenever it is reached.
//
// Audio thread only; nothing is allocated after construction.
class Arpeggiator : public EventListenerInterface<NoteEvent> {
public:
    struct Note {
        int key;
        float velocity;
    };

    enum Mode : int { kOff = 0, kUp = 1, kDown = 2, kUpDown = 3, kRandom = 4 };
    enum LatchMode : int { kLatchOff = 0, kLatch1 = 1, kLatch2 = 2 };

    static constexpr int kQueueCapacity = 1024;
    static constexpr uint32_t kQueueMask = kQueueCapacity - 1;
    static constexpr int kMaxNotes = 128;  // one slot per key number
    static constexpr int kRateCount = 7;
    // Ticks per beat (quarter note) by "Rate": half-note triplet, quarter,
    // quarter triplet, eighth, eighth triplet, sixteenth, sixteenth triplet.
    static constexpr double kTicksPerBeat[kRateCount] = {0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0};

    // Notes go out through `router`; "Random" draws from `random` (the
    // engine's own source). Both must outlive the arpeggiator.
    Arpeggiator(EventRouter<NoteEvent>& router, RandomSource& random);

    // Queues the event; nothing is applied before the next tick at or after
    // its time.
    void handleEvent(const NoteEvent& event) override;

    // Runs every tick of the block [blockStart, blockStart + frames) on the
    // engine's frame timeline. When the context names a frame on which the
    // host's loop starts over, the frames from there on take their ticks from
    // the loop start (once more for every further pass inside the block).
    void process(uint64_t blockStart, unsigned frames, Context context);

    // "Rate" 0..6 (outside values are limited to that range).
    void setRate(int value);
    // "Latch" 0 "Off", 1 "1", 2 "2" (outside values are limited to that
    // range). Switching to "1" makes the next key press start a new list,
    // switching to "2" keeps the list, switching to "Off" empties it.
    void setLatchMode(int value);

    // List updates by latch mode, as the queue applies them. Keys outside
    // 0..127 are ignored.
    void noteOn(int key, float velocity);
    void noteOff(int key);

    // Plain list operations: insert keeps the keys sorted and replaces the
    // velocity of a key already there; remove takes a key out if present.
    void insert(const Note& note);
    void remove(int key);
    void clear();

    int noteCount() const { return count; }
    const Note& noteAt(int index) const { return notes[index]; }
    // The note last started; key -1 when none is sounding.
    Note soundingNote() const { return sounding; }
    int lastStep() const { return step; }
    int latchMode() const { return latch; }
    double ticksPerBeat() const { return tickRate; }
    bool restartPending() const { return restart; }
    int queuedEvents() const { return static_cast<int>(writeCount - readCount); }

    // Written directly by the performance processor: a Mode value (anything
    // outside 1..4 plays like "Off"), and the range in octaves, 1..3 (limited
    // to that range when a tick uses it).
    int mode = kOff;
    int range = 1;

    // A tick that lies less than this many samples before a sample boundary
    // counts as on it. Block positions come from separate floating-point
    // computations, and ticks at common tempos and rates fall exactly on
    // sample boundaries, many of them on block boundaries: without the margin,
    // rounding plays such a tick one sample early, or twice (last sample of
    // one block and first of the next), or in neither block.
    static constexpr double kTickTolerance = 1.0 / 1024.0;

private:
    // The tick grid of one block, shared by its passes through the loop.
    struct Grid {
        uint64_t blockStart = 0;
        double ticksPerSample = 0.0;
        double margin = 0.0;
        unsigned budget = 0;  // ticks still allowed in the block
        int64_t cycleStartTick = 0;
        int64_t cycleEndTick = 0;
        bool renumberEnd = false;    // the loop end lies on a tick
        int64_t endTick = INT64_MAX; // no tick from here on (the loop end's, while a pass is bounded)
    };

    // The ticks of frames [from, to) of the block, the first of which is at
    // `position` ticks.
    void runTicks(Grid& grid, int64_t from, int64_t to, double position);
    void processQueueUntil(uint64_t time);
    void doTick(uint64_t time, int64_t tickIndex);
    void send(uint64_t time, NoteEvent::Type type, int key, float velocity);

    // Free-running counters; an entry lives at counter & kQueueMask. Unsigned
    // so that they wrap without overflow after 2^32 events.
    NoteEvent queue[kQueueCapacity];
    uint32_t readCount = 0;
    uint32_t writeCount = 0;
    int latch = kLatchOff;
    EventRouter<NoteEvent>& router;
    RandomSource& random;
    Note notes[kMaxNotes];
    int count = 0;
    int step = 0;
    Note sounding{-1, 0.0f};
    double tickRate = 4.0;
    bool restart = false;
};

} // namespace Steinberg::Vst::AmbrelSynth
