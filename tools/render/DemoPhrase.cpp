#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ambrel::render {

namespace {

struct PhraseNote {
    int bar;       // 1..8
    double beat;   // quarter notes from the start of the bar
    double length; // quarter notes
    std::uint8_t key;
    std::uint8_t velocity;
};

constexpr std::uint8_t kChord = 84;
constexpr std::uint8_t kLead = 104;

// A minor: Am F C G | Am F G Am. Chords sit between G3 and E4, the melody
// between A4 and A5, so the two never share a key.
constexpr PhraseNote kPhrase[] = {
    // Chords, re-struck every bar.
    {1, 0, 3.75, 57, kChord}, {1, 0, 3.75, 60, kChord}, {1, 0, 3.75, 64, kChord}, // Am
    {2, 0, 3.75, 53, kChord}, {2, 0, 3.75, 57, kChord}, {2, 0, 3.75, 60, kChord}, // F
    {3, 0, 3.75, 55, kChord}, {3, 0, 3.75, 60, kChord}, {3, 0, 3.75, 64, kChord}, // C
    {4, 0, 3.75, 55, kChord}, {4, 0, 3.75, 59, kChord}, {4, 0, 3.75, 62, kChord}, // G
    {5, 0, 3.75, 57, kChord}, {5, 0, 3.75, 60, kChord}, {5, 0, 3.75, 64, kChord}, // Am
    {6, 0, 3.75, 53, kChord}, {6, 0, 3.75, 57, kChord}, {6, 0, 3.75, 60, kChord}, // F
    {7, 0, 3.75, 55, kChord}, {7, 0, 3.75, 59, kChord}, {7, 0, 3.75, 62, kChord}, // G
    {8, 0, 4.00, 57, kChord}, {8, 0, 4.00, 60, kChord}, {8, 0, 4.00, 64, kChord}, // Am
    // Melody.
    {1, 0.0, 1.0, 76, kLead}, {1, 1.0, 0.5, 72, kLead}, {1, 1.5, 0.5, 74, kLead}, {1, 2.0, 1.5, 76, kLead},
    {1, 3.5, 0.5, 79, kLead},
    {2, 0.0, 1.0, 77, kLead}, {2, 1.0, 1.0, 76, kLead}, {2, 2.0, 2.0, 72, kLead},
    {3, 0.0, 0.5, 72, kLead}, {3, 0.5, 0.5, 74, kLead}, {3, 1.0, 1.0, 76, kLead}, {3, 2.0, 1.0, 79, kLead},
    {3, 3.0, 1.0, 76, kLead},
    {4, 0.0, 2.0, 74, kLead}, {4, 2.0, 1.0, 71, kLead}, {4, 3.0, 1.0, 74, kLead},
    {5, 0.0, 1.0, 81, kLead}, {5, 1.0, 0.5, 79, kLead}, {5, 1.5, 0.5, 76, kLead}, {5, 2.0, 1.0, 72, kLead},
    {5, 3.0, 1.0, 76, kLead},
    {6, 0.0, 1.5, 77, kLead}, {6, 1.5, 0.5, 81, kLead}, {6, 2.0, 1.0, 79, kLead}, {6, 3.0, 1.0, 77, kLead},
    {7, 0.0, 1.0, 74, kLead}, {7, 1.0, 1.0, 71, kLead}, {7, 2.0, 1.0, 79, kLead}, {7, 3.0, 1.0, 74, kLead},
    {8, 0.0, 1.0, 72, kLead}, {8, 1.0, 1.0, 71, kLead}, {8, 2.0, 2.0, 69, kLead},
};

constexpr std::int32_t kTicksPerQuarter = 480;
constexpr int kBars = 8;
constexpr int kQuartersPerBar = 4;

std::int64_t ticksOf(double quarters)
{
    return static_cast<std::int64_t>(std::llround(quarters * kTicksPerQuarter));
}

} // namespace

Song demoPhrase()
{
    Song song;
    song.ticksPerQuarter = kTicksPerQuarter;
    for (const PhraseNote& note : kPhrase) {
        const double start = (note.bar - 1) * kQuartersPerBar + note.beat;
        song.events.push_back(NoteEvent{ticksOf(start), NoteEvent::kOn, 0, note.key, note.velocity});
        song.events.push_back(NoteEvent{ticksOf(start + note.length), NoteEvent::kOff, 0, note.key, 0});
    }
    // Note-offs before note-ons on the same tick, so a repeated key is released first.
    std::stable_sort(song.events.begin(), song.events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : (a.kind == NoteEvent::kOff && b.kind == NoteEvent::kOn);
    });
    song.endTick = ticksOf(kBars * kQuartersPerBar);
    return song;
}

} // namespace ambrel::render
