#pragma once

// The laws by which a plain parameter value becomes what the engine does with
// it: times, rates, frequencies, gains. The engine computes through these
// functions and tables, and the value display (ParamDisplay.h) shows and reads
// back the same figures, so a displayed "350 ms" is the engine's 350 ms.

#include <algorithm>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth::law {

// Envelope stage time in seconds of a normalised time t: a fourth-power law
// from the stage's shortest time up to about 15 s. Attack times are the time
// of the rise, decay and release times are half-lives.
inline constexpr double kAttackShortestSeconds = 0.0001;
inline constexpr double kDecayShortestSeconds = 0.0005; // decay and release
constexpr double envelopeSeconds(double t, double shortest) {
    const double t2 = t * t;
    return 15.0 * t2 * t2 + shortest;
}

// Free-running LFO rate: 0.125 Hz + 23.875 Hz x rate^2 (0.125 Hz .. 24 Hz).
inline constexpr double kLfoSlowestHertz = 0.125;
inline constexpr double kLfoFastestHertz = 24.0;
constexpr double lfoHertz(double rate) { return kLfoSlowestHertz + (kLfoFastestHertz - kLfoSlowestHertz) * rate * rate; }

// Synced LFO: eleven note lengths, in cycles per quarter note, from two 4/4
// bars per cycle up to a sixteenth-note triplet. The rate control picks one
// in eleven equal bins.
inline constexpr int kLfoSyncSteps = 11;
inline constexpr double kLfoSyncedCyclesPerQuarter[kLfoSyncSteps] = {0.125, 0.25, 0.375, 0.5, 0.75, 1.0,
                                                                     1.5,   2.0,  3.0,   4.0, 6.0};
constexpr int lfoSyncIndex(float rate) {
    return std::clamp(static_cast<int>(rate * static_cast<float>(kLfoSyncSteps)), 0, kLfoSyncSteps - 1);
}

// Free delay time: the control is the time in seconds (0 .. 1 s).
constexpr double delaySeconds(float time) { return static_cast<double>(time); }

// Synced delay: nine lengths in beats (quarter notes), numerator / denominator,
// from a sixteenth to a whole note, in nine equal bins of the time control.
struct NoteValue {
    int numerator;
    int denominator;
};
inline constexpr int kDelaySyncSteps = 9;
inline constexpr NoteValue kDelayNoteValues[kDelaySyncSteps] = {{1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
                                                                {3, 2}, {2, 1}, {3, 1}, {4, 1}};
constexpr int delayNoteIndex(float time) {
    const float x = time * static_cast<float>(kDelaySyncSteps);
    if (!(x > 0.0f)) return 0;
    return x >= static_cast<float>(kDelaySyncSteps - 1) ? kDelaySyncSteps - 1 : static_cast<int>(x);
}

// Filter cutoff: the voice filter runs at 55 Hz x 2^(8 y) for a control y,
// and the cutoff parameter enters that control less one octave (1/8), so its
// nominal frequency, before key tracking and modulation, is
// 27.5 Hz x 2^(8 v): 27.5 Hz .. 7040 Hz.
inline constexpr float kCutoffBaseHertz = 55.0f;
inline constexpr float kCutoffOctaves = 8.0f;
inline constexpr float kCutoffControlOffset = 0.125f;
inline double cutoffHertz(double v) {
    return static_cast<double>(kCutoffBaseHertz) *
           std::exp2(static_cast<double>(kCutoffOctaves) * (v - static_cast<double>(kCutoffControlOffset)));
}

// Modulation effect rates: the chorus sweeps at 0.3 .. 3.5 Hz (linear), the
// phaser at 0.01 .. 4.01 Hz (cubic).
constexpr float chorusHertz(float v) { return 3.2f * v + 0.3f; }
constexpr float phaserHertz(float v) { return 4.0f * v * v * v + 0.01f; }

// Portamento: the glide's time constant in seconds, rate^3 (0 = no glide).
constexpr float portamentoSeconds(float v) { return v * v * v; }

// Output level: a gain of level^2 (before the fixed scaling of the voice sum).
constexpr float levelGain(float v) { return v * v; }

// Unison detune: the spread in cents between the lowest and highest voice.
constexpr float unisonSpreadCents(float v) { return v * 100.0f; }

} // namespace Steinberg::Vst::AmbrelSynth::law
