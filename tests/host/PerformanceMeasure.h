#pragma once

// Measurements on rendered host output for the performance section: where
// sounds start after exact silence, the pitch of a short note, the lag at
// which one stretch of signal best matches another, and levels.

#include <cstdint>
#include <span>
#include <vector>

namespace ambrel::audio {

// Index of the first sample at or after `from` whose magnitude exceeds
// `level` (0 finds the first non-zero sample), or -1 when there is none.
std::int64_t firstAbove(std::span<const float> x, std::int64_t from, float level = 0.0f);

// Indices of the samples at which sound starts after at least `gap` samples
// of exact silence; the stretch before the first sample counts as silence.
std::vector<std::int64_t> onsetsAfterSilence(std::span<const float> x, std::int64_t gap);

// Median frequency (Hz) of the whole cycles between upward zero crossings,
// with a hysteresis of a tenth of the stretch's peak; 0 with fewer than three
// cycles. Meant for short, decaying notes whose neighbours in pitch are a few
// semitones away.
double medianCycleFrequency(std::span<const float> x, double rate);

// The lag in lo..hi at which y, shifted back by it, matches x[from, from +
// count) best: the largest correlation normalised by the energy of the part
// of y it uses. Every index used must lie inside y.
std::int64_t bestMatchingLag(std::span<const float> x, std::int64_t from, std::int64_t count,
                             std::span<const float> y, std::int64_t lo, std::int64_t hi);

// Sum of squares, in dB (-300 for exact silence).
double energyDb(std::span<const float> x);

// x - y, sample by sample (both the same length).
std::vector<float> difference(std::span<const float> x, std::span<const float> y);

} // namespace ambrel::audio
