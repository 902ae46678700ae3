#pragma once

// Measurements on rendered host output: expected note frequencies, precise
// frequency estimates of steady tones, spectral peaks in a band, and period by
// period frequencies from zero crossings.

#include <cstddef>
#include <span>
#include <vector>

namespace ambrel::audio {

// The oscillator frequency of a key with a detune in cents, at "Transpose" 0
// and "Fine" 0: 27.5 Hz x 2^(8 v) with v the keyboard voltage as the voice
// forms it in single precision. The synthesizer's fast power of two meets it
// within 0.006 cent.
double keyFrequency(int key, float cents = 0.0f);

// Musical distance from b to a.
double cents(double a, double b);

// The frequency (Hz) of the strongest component of x within guess +- halfWidth,
// found by maximising the magnitude of the Blackman-Harris windowed transform
// evaluated at arbitrary frequencies, so it is not tied to FFT bins. Meant for
// steady tones whose neighbouring components are further away than the
// window's main lobe (4 / duration on each side).
double toneFrequency(std::span<const float> x, double rate, double guess, double halfWidth);

struct Peak {
    double frequency;  // Hz, refined as toneFrequency does
    double powerDb;    // of the peak bin
};

// Local maxima of the power spectrum of x between lo and hi (Hz) that come
// within rangeDb of the strongest one there, in ascending frequency.
std::vector<Peak> spectralPeaks(std::span<const float> x, double rate, double lo, double hi, double rangeDb);

// Power of x within f +- halfWidth (Hz), summed over the bins of its
// Blackman-Harris power spectrum; a full-scale sine gives about 0.5.
double bandPower(std::span<const float> x, double rate, double f, double halfWidth);

// Times (in samples, interpolated) of the upward zero crossings of x. After
// each crossing the signal must fall below -hysteresis before the next one
// counts, so ringing near zero is not mistaken for a new cycle.
std::vector<double> risingCrossings(std::span<const float> x, float hysteresis);

// Frequency of each cycle between consecutive crossings, stamped at the
// cycle's middle (samples).
struct CycleFrequency {
    double time;
    double frequency;
};
std::vector<CycleFrequency> cycleFrequencies(const std::vector<double>& crossings, double rate);

// Largest |x[i] - x[i - 1]| over the span.
float largestStep(std::span<const float> x);

} // namespace ambrel::audio
