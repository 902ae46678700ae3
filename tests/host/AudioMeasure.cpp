/*
 * Measures pitch, spectral level and waveform continuity in a block of samples. The spectral
 * functions share one path: take a power spectrum, turn frequencies into bin indices, and scan a
 * clamped bin range. Where an exact frequency is needed, the winning bin then seeds a search over
 * a windowed copy of the samples. Pitch over time goes through the time domain instead, with zero
 * crossings feeding the per-cycle frequencies. No state is kept between calls.
 */
#include "host/AudioMeasure.h"

#include "voice/Analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ambrel::audio {

// Works on a 0-to-1 scale covering eight octaves up from key 21: key 69 gives v = 48 / 96 = 0.5,
// so four octaves above 27.5, or 440 Hz. Anything below key 21 is held at 27.5 Hz, while nothing
// limits the top.
double keyFrequency(int key, float cents) {
    const float v = (cents * 0.01f + static_cast<float>(key - 21)) / 96.0f;
    return 27.5 * std::exp2(8.0 * static_cast<double>(std::max(v, 0.0f)));
}

// Positive when a is the higher pitch: cents(880, 440) is 1200. Both arguments must be above zero.
double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

namespace {

std::vector<double> blackmanHarris(std::span<const float> x) {
    const std::size_t n = x.size();
    std::vector<double> w(n);
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n rather than n - 1 makes the window periodic, so its weight peaks at 1.0 at
        // i = n / 2.
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = (a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t)) * static_cast<double>(x[i]);
    }
    return w;
}

// |sum w[i] e^(-j 2 pi f i / rate)|, with the phasor re-anchored every 1024
// samples so that its rounding does not accumulate.
double magnitudeAt(const std::vector<double>& windowed, double rate, double f) {
    const double step = -2.0 * std::numbers::pi * f / rate;
    const std::complex<double> rotate = std::polar(1.0, step);
    std::complex<double> sum = 0.0;
    std::complex<double> phasor = 1.0;
    for (std::size_t i = 0; i < windowed.size(); ++i) {
        if (i % 1024 == 0) phasor = std::polar(1.0, step * static_cast<double>(i));
        sum += windowed[i] * phasor;
        phasor *= rotate;
    }
    return std::abs(sum);
}

// Golden-section search for the largest magnitude in [lo, hi].
double refine(const std::vector<double>& windowed, double rate, double lo, double hi) {
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = magnitudeAt(windowed, rate, c), fd = magnitudeAt(windowed, rate, d);
    // Each pass keeps about 0.618 of the bracket and costs one full sum over the samples, because
    // the other probe is reused. A 2 Hz bracket near 1000 Hz stops at 1e-4 Hz, after about 21
    // passes.
    while (b - a > 1e-7 * std::max(1.0, std::fabs(a))) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = magnitudeAt(windowed, rate, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = magnitudeAt(windowed, rate, d);
        }
    }
    return (a + b) / 2.0;
}

std::size_t binOf(double f, double rate, std::size_t n) {
    return static_cast<std::size_t>(std::lround(f / rate * static_cast<double>(n)));
}

} // namespace

double toneFrequency(std::span<const float> x, double rate, double guess, double halfWidth) {
    const std::vector<double> power = analysis::powerSpectrum(x);
    const std::size_t n = x.size();
    const std::size_t lo = std::max<std::size_t>(binOf(guess - halfWidth, rate, n), 1);
    // Stopping at size - 2 keeps the bin above the winner inside the spectrum, as starting at 1
    // does for the bin below.
    const std::size_t hi = std::min(binOf(guess + halfWidth, rate, n), power.size() - 2);
    std::size_t best = lo;
    for (std::size_t k = lo; k <= hi; ++k)
        if (power[k] > power[best]) best = k;
    const double binHz = rate / static_cast<double>(n);
    // The bracket is one bin either side of the winner, so the result may fall slightly outside
    // guess ± halfWidth. With 10 Hz bins and bin 44 strongest, the search covers 430 to 450 Hz.
    return refine(blackmanHarris(x), rate, (static_cast<double>(best) - 1.0) * binHz,
                  (static_cast<double>(best) + 1.0) * binHz);
}

std::vector<Peak> spectralPeaks(std::span<const float> x, double rate, double lo, double hi, double rangeDb) {
    const std::vector<double> power = analysis::powerSpectrum(x);
    const std::size_t n = x.size();
    const std::size_t first = std::max<std::size_t>(binOf(lo, rate, n), 1);
    const std::size_t last = std::min(binOf(hi, rate, n), power.size() - 2);
    double strongest = 0.0;
    for (std::size_t k = first; k <= last; ++k) strongest = std::max(strongest, power[k]);
    // The threshold is relative to the strongest bin within lo to hi, not the whole spectrum; a
    // rangeDb of 60 keeps bins down to a millionth of its power.
    const double floor = strongest * std::pow(10.0, -rangeDb / 10.0);
    const std::vector<double> windowed = blackmanHarris(x);
    const double binHz = rate / static_cast<double>(n);
    std::vector<Peak> peaks;
    for (std::size_t k = first; k <= last; ++k) {
        // The uneven comparisons make a flat top count once, at its last bin, and make an all-zero
        // spectrum yield no peaks.
        if (power[k] < floor || power[k] < power[k - 1] || power[k] <= power[k + 1]) continue;
        const double f = refine(windowed, rate, (static_cast<double>(k) - 1.0) * binHz,
                                (static_cast<double>(k) + 1.0) * binHz);
        // The level is that of the bin, not of the refined frequency.
        peaks.push_back({f, analysis::toDb(power[k])});
    }
    return peaks;
}

double bandPower(std::span<const float> x, double rate, double f, double halfWidth) {
    const std::vector<double> power = analysis::powerSpectrum(x);
    const std::size_t n = x.size();
    const std::size_t lo = std::max<std::size_t>(binOf(f - halfWidth, rate, n), 1);
    // No neighbour is read here, so the last bin may be included.
    const std::size_t hi = std::min(binOf(f + halfWidth, rate, n), power.size() - 1);
    double sum = 0.0;
    for (std::size_t k = lo; k <= hi; ++k) sum += power[k];
    return sum;
}

std::vector<double> risingCrossings(std::span<const float> x, float hysteresis) {
    std::vector<double> times;
    bool armed = false;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i] < -hysteresis) armed = true;
        // A crossing counts only after a sample below -hysteresis, so small wobbles around zero
        // are not taken for extra cycles.
        if (armed && x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double a = static_cast<double>(x[i - 1]), b = static_cast<double>(x[i]);
            // Linear interpolation gives a time in fractional samples: -0.25 at index 9 and 0.75
            // at index 10 yield 9.25. The divisor cannot be zero, since a < 0 <= b.
            times.push_back(static_cast<double>(i - 1) + a / (a - b));
            armed = false;
        }
    }
    return times;
}

// Each neighbouring pair gives one cycle, stamped at its midpoint in samples; crossings 100
// samples apart at 48000 Hz read as 480 Hz. Fewer than two crossings give an empty result.
std::vector<CycleFrequency> cycleFrequencies(const std::vector<double>& crossings, double rate) {
    std::vector<CycleFrequency> cycles;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        cycles.push_back({(crossings[i] + crossings[i - 1]) / 2.0, rate / (crossings[i] - crossings[i - 1])});
    return cycles;
}

float largestStep(std::span<const float> x) {
    float largest = 0.0f;
    // A NaN difference loses the comparison inside std::max and leaves the running maximum
    // unchanged.
    for (std::size_t i = 1; i < x.size(); ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    return largest;
}

} // namespace ambrel::audio
