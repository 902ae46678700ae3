#pragma once

// Measurements for the voice tests: windowed power spectra (FFTW) and the
// response of a filter from its impulse response.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace ambrel::analysis {

// Power per FFT bin (bins 0 .. n/2) of x under a 4-term Blackman-Harris window,
// normalised so that a full-scale sine's bin (plus its neighbours) sums to 0.5.
std::vector<double> powerSpectrum(std::span<const float> x);

// Centre frequency of a bin, in cycles per sample, for an n-point transform.
inline double binFrequency(std::size_t bin, std::size_t n) { return static_cast<double>(bin) / static_cast<double>(n); }

// The complex response at `frequency` (cycles per sample) of a system with this
// impulse response, by direct evaluation of its transform.
std::complex<double> responseAt(std::span<const float> impulse, double frequency);

// 20 log10 |responseAt|.
double responseDb(std::span<const float> impulse, double frequency);

// Root mean square of x.
double rms(std::span<const float> x);

inline double toDb(double powerRatio) { return 10.0 * std::log10(powerRatio + 1e-300); }

} // namespace ambrel::analysis
