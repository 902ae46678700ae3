#pragma once

#include <array>
#include <cstdint>

// The magnitude response of the voice filter as the filter view plots it,
// computed analytically and without any drawing. Frequencies run on a
// logarithmic axis from 50 Hz (position 0) to 20 kHz (position 1); levels are
// in dB.
namespace ambrel::editor {

// 400^x for a position x from 0 to 1: the frequency is 50 × normToLog(x) Hz.
double normToLog(double x);

// The level below which a response reads as silence, and what it then reads.
inline constexpr double kSilenceMagnitude = 0.001;
inline constexpr float kSilenceDb = -60.0f;

// Fills count floats with the response in dB of the state-variable model: a
// blend of low-pass, band-pass and high-pass by shape (0 low, 0.5 band, 1 high)
// with one section (order 2, 12 dB/oct) or two (order 4, 24 dB/oct). The
// sample positions are shifted so that one falls exactly on the cutoff. With
// ladder 1 it hands over to moogResponse. Cutoff, resonance and shape are 0…1;
// resonance 1 is taken as 0.9999 (no infinite peak).
void response(float* output, int32_t count, double cutoff, double resonance, double shape, int32_t order,
              int32_t ladder);

// Fills count floats with the response in dB of an ideal four-pole ladder;
// sample i lies at position i / (count − 1).
void moogResponse(float* output, int32_t count, double cutoff, double resonance);

// Levels in dB that replace the ladder's resonance peak for resonance 0.70 …
// 0.99 in steps of 0.01 (the sampled curve misses the sharp peak).
extern const std::array<float, 30> peakTable;

// Sets the last point at which the ladder curve rises (its resonance peak) to
// the level of peakTable for resonances above 0.7; leaves the curve alone
// otherwise or when it never rises.
void replaceLadderPeak(float* values, int32_t count, float resonance);

// The height in pixels of a level in dB: −36 dB at 0, +36 dB at the top of a
// viewport `height` pixels high.
float levelToPixels(float db, int32_t height);

// The settings of the "VCF" controls that the plot depends on.
struct FilterSettings {
    int32_t slope = 0; // 0 = 12 dB/Oct, 1 = 24 dB/Oct
    int32_t type = 0;  // 0 "SVF I", 1 "SVF II", 2 "T-Ladder"
    float shape = 0;
    float resonance = 0;
    float cutoff = 0;
};
inline constexpr int32_t kLadderType = 2;

// One plotted curve: count columns of pixel heights for a viewport `height`
// pixels high (the response, the ladder's peak replaced, scaled to pixels).
void plotFilterResponse(float* output, int32_t count, int32_t height, const FilterSettings& settings);

} // namespace ambrel::editor
