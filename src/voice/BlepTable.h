#pragma once

// The band-limited step the oscillators correct their discontinuities with.
//
// B is a band-limited unit step, centred on 0 and reaching 0 at -14 and 1 at
// +14 samples; H(k) is the naive step, 1 for k >= 14 and 0 below. Row r, tap k
// holds B(tau) - H(k) at tau = k - 14 + r / 128: the difference between the two
// steps at 28 sample offsets, for 128 sub-sample positions of the
// discontinuity. Rows 128 and 129 are rows 0 and 1 moved one tap earlier, so
// that rows r and r + 1 can be interpolated for any r up to 128.
//
// The table is computed at build time by tools/blepgen.

namespace Steinberg::Vst::AmbrelSynth {

inline constexpr int kBlepPhases = 128;               // sub-sample positions per sample
inline constexpr int kBlepTaps = 28;                  // samples one correction lasts
inline constexpr int kBlepRows = kBlepPhases + 2;

extern const float blepDiffTable[kBlepRows][kBlepTaps];

} // namespace Steinberg::Vst::AmbrelSynth
