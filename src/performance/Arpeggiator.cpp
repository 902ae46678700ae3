#include "performance/Arpeggiator.h"

#include "engine/HostLoop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace Steinberg::Vst::AmbrelSynth {

namespace {

// Block positions further than this from zero, in ticks, play nothing: there
// the position has no fractional precision left, and every tick index stays
// far inside int64_t. (2^40 ticks are tens of thousands of years of music.)
constexpr double kMaxTickPosition = 1099511627776.0;

// Loop-cycle tick indices are rounded half away from zero from the product in
// single precision. Values that are not finite or too large for that mean no
// usable cycle.
bool cycleTick(double product, int64_t& tick) {
    if (!(std::fabs(product) <= 2147483648.0)) return false;
    tick = std::lround(static_cast<float>(product));
    return true;
}

// Sample offset (before truncation) of a tick `frac` ticks after the block
// start; a tick up to kTickTolerance samples early lands on the sample after.
double tickOffset(double frac, double ticksPerSample) {
    const double offset = frac / ticksPerSample + Arpeggiator::kTickTolerance;
    return offset > 0.0 ? offset : 0.0;
}

} // namespace

Arpeggiator::Arpeggiator(EventRouter<NoteEvent>& eventRouter, RandomSource& randomSource)
    : router(eventRouter), random(randomSource) {
    std::fill(std::begin(notes), std::end(notes), Note{-1, 0.0f});
}

void Arpeggiator::handleEvent(const NoteEvent& event) {
    // A full ring drops the newest event: an entry not yet applied is never
    // overwritten. It takes more than 1024 key events between two ticks; a
    // note-off lost that way leaves its key in the list until it is pressed
    // and released again.
    if (writeCount - readCount >= static_cast<uint32_t>(kQueueCapacity)) return;
    queue[writeCount & kQueueMask] = event;
    ++writeCount;
}

void Arpeggiator::process(uint64_t blockStart, unsigned frames, Context context) {
    const double f = tickRate;
    const double r = context.ppqPerSample;
    const double ticksPerSample = r * f;
    // Without a positive, finite tempo there is no grid (and nothing to divide by).
    if (frames == 0 || !(r > 0.0) || !(ticksPerSample > 0.0) || !std::isfinite(ticksPerSample)) return;

    Grid grid;
    grid.blockStart = blockStart;
    grid.ticksPerSample = ticksPerSample;
    grid.margin = std::min(kTickTolerance * ticksPerSample, 0.5);
    // Never more ticks than frames, whatever the tempo claims.
    grid.budget = frames;

    // A tick on the loop end is numbered as the loop start, so that the
    // pattern restarts with the host's loop. That holds only for a tick that
    // really lies on the end: with an end between two ticks, the tick nearest
    // to it may still be inside the loop.
    const bool cycle = cycleTick(context.cycleStart * f, grid.cycleStartTick) &&
                       cycleTick(f * context.cycleEnd, grid.cycleEndTick);
    grid.renumberEnd = cycle && std::fabs(f * context.cycleEnd - static_cast<double>(grid.cycleEndTick)) <= grid.margin;

    // A block that starts before the loop end plays up to it and no further:
    // a tick on the end itself belongs to the loop start's frame, even where
    // the end lies in the last half frame before it. From the frame on which
    // the host starts over (if it does so inside this block) the ticks come
    // from the loop start, and so on for every pass of a loop shorter than
    // the block.
    const int64_t length = loopFrames(context.cycleStart, context.cycleEnd, r);
    const double position = context.ppqPosition * f;
    const double end = std::ceil(f * context.cycleEnd - grid.margin);
    if (!cycle || length == 0 || !(position < f * context.cycleEnd - grid.margin)) {
        runTicks(grid, 0, frames, position);
        return;
    }
    grid.endTick = end < 9.2e18 ? static_cast<int64_t>(end) : INT64_MAX;
    const int64_t restartFrame = context.loopRestart;
    if (restartFrame < 0 || restartFrame >= static_cast<int64_t>(frames)) {
        runTicks(grid, 0, frames, position);
        return;
    }
    runTicks(grid, 0, restartFrame, position);
    for (int64_t from = restartFrame; from < static_cast<int64_t>(frames); from += length)
        runTicks(grid, from, std::min<int64_t>(from + length, frames), context.cycleStart * f);
}

void Arpeggiator::runTicks(Grid& grid, int64_t from, int64_t to, double position) {
    if (from >= to || grid.budget == 0) return;
    if (!(std::fabs(position) <= kMaxTickPosition)) return;
    // The first tick at or after `from` (or within the tolerance before it),
    // and its distance from there in ticks.
    const double first = std::ceil(position - grid.margin);
    const double span = static_cast<double>(to - from);
    double frac = first - position;
    double t = tickOffset(frac, grid.ticksPerSample);
    for (int64_t i = static_cast<int64_t>(first); grid.budget > 0 && t < span && i < grid.endTick; ++i) {
        if (grid.renumberEnd && i == grid.cycleEndTick) i = grid.cycleStartTick;
        doTick(grid.blockStart + static_cast<uint64_t>(from) + static_cast<uint64_t>(t), i);
        --grid.budget;
        frac += 1.0;
        t = tickOffset(frac, grid.ticksPerSample);
    }
}

void Arpeggiator::processQueueUntil(uint64_t time) {
    while (readCount != writeCount) {
        const NoteEvent event = queue[readCount & kQueueMask];
        if (event.time > time) return;
        ++readCount;
        if (event.type == NoteEvent::NoteOn)
            noteOn(event.note, event.velocity);
        else if (event.type == NoteEvent::NoteOff)
            noteOff(event.note);
    }
}

void Arpeggiator::doTick(uint64_t time, int64_t tickIndex) {
    processQueueUntil(time);

    // The previous note lasts exactly until this tick, in every mode.
    if (sounding.key != -1) send(time, NoteEvent::NoteOff, sounding.key, 0.0f);
    sounding = Note{-1, 0.0f};
    if (mode < kUp || mode > kRandom || count == 0) return;

    // The pattern runs over `count` keys in each of `range` octaves; its
    // position is the tick index taken as unsigned 64 bits (a negative index,
    // before the song start, wraps around).
    const uint64_t n = static_cast<uint64_t>(count);
    const uint64_t u = n * static_cast<uint64_t>(std::clamp(range, 1, 3));
    const uint64_t index = static_cast<uint64_t>(tickIndex);
    uint64_t s = 0;
    switch (mode) {
    case kUp:
        s = index % u;
        break;
    case kDown:
        s = u - 1 - index % u;
        break;
    case kUpDown: {
        // Both turning points play twice in a row.
        const uint64_t c = index % (2 * u);
        s = c < u ? c : 2 * u - 1 - c;
        break;
    }
    default:  // kRandom
        s = static_cast<uint64_t>(random.next()) % u;
        break;
    }
    step = static_cast<int>(s);

    const Note& slot = notes[s % n];
    const int key = slot.key + 12 * static_cast<int>(s / n);
    // A key transposed past 127 has no note number: nothing starts, and
    // nothing sounds until the next tick.
    if (key > 127) return;
    sounding = Note{key, slot.velocity};
    send(time, NoteEvent::NoteOn, key, slot.velocity);
}

void Arpeggiator::send(uint64_t time, NoteEvent::Type type, int key, float velocity) {
    NoteEvent event(time, type, key, velocity);
    event.source = NoteEvent::kArpeggiator;
    router.route(event);
}

void Arpeggiator::setRate(int value) { tickRate = kTicksPerBeat[std::clamp(value, 0, kRateCount - 1)]; }

void Arpeggiator::setLatchMode(int value) {
    const int latchMode = std::clamp(value, static_cast<int>(kLatchOff), static_cast<int>(kLatch2));
    if (latchMode == latch) return;
    if (latchMode == kLatch1)
        restart = true;
    else if (latchMode == kLatch2)
        restart = false;
    else
        clear();
    latch = latchMode;
}

void Arpeggiator::noteOn(int key, float velocity) {
    if (key < 0 || key >= kMaxNotes) return;
    if (restart) {
        restart = false;
        clear();
        notes[0] = Note{key, velocity};
        count = 1;
        return;
    }
    insert(Note{key, velocity});
}

void Arpeggiator::noteOff(int key) {
    if (key < 0 || key >= kMaxNotes) return;
    switch (latch) {
    case kLatchOff:
        remove(key);
        break;
    case kLatch1:
        // The list stays; the next key pressed starts a new one.
        restart = true;
        break;
    default:  // kLatch2: releases are ignored
        break;
    }
}

void Arpeggiator::insert(const Note& note) {
    if (note.key < 0 || note.key >= kMaxNotes) return;
    Note* const end = notes + count;
    Note* const at = std::find_if(notes, end, [&](const Note& n) { return n.key >= note.key; });
    if (at != end && at->key == note.key) {
        at->velocity = note.velocity;
        return;
    }
    if (count == kMaxNotes) return;  // unreachable: one slot per key number
    std::copy_backward(at, end, end + 1);
    *at = note;
    ++count;
}

void Arpeggiator::remove(int key) {
    Note* const end = notes + count;
    Note* const at = std::find_if(notes, end, [&](const Note& n) { return n.key == key; });
    if (at == end) return;
    std::copy(at + 1, end, at);
    --count;
    notes[count] = Note{-1, 0.0f};
}

void Arpeggiator::clear() {
    std::fill(notes, notes + count, Note{-1, 0.0f});
    count = 0;
}

} // namespace Steinberg::Vst::AmbrelSynth
