/*
 * Measures signals and filters in double precision from float samples. Spectra go through a
 * single-precision FFTW transform of the windowed input, while a filter's response is summed
 * directly at one requested frequency, which need not fall on a bin. The decibel form builds on
 * that sum.
 */
#include "voice/Analysis.h"

#include <fftw3.h>

#include <cmath>
#include <numbers>

namespace ambrel::analysis {

std::vector<double> powerSpectrum(std::span<const float> x) {
    const std::size_t n = x.size();
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // Planned before the input is filled, because FFTW planning may overwrite its arrays under
    // flags other than FFTW_ESTIMATE.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n rather than n - 1 makes the window periodic over the transform length.
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t);
        windowSum += w;
        in[i] = static_cast<float>(static_cast<double>(x[i]) * w);
    }
    fftwf_execute(plan);
    std::vector<double> power(n / 2 + 1);
    // A sine of amplitude A gives a peak of A x windowSum / 2; scale so that its
    // power (A^2 / 2) is what the bins around it add up to, window loss aside.
    const double scale = 2.0 / (windowSum * windowSum);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double re = static_cast<double>(out[k][0]);
        const double im = static_cast<double>(out[k][1]);
        power[k] = (re * re + im * im) * scale;
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return power;
}

// Each call costs one pass over the impulse; at frequency 0 the result is the plain sum of its
// samples.
std::complex<double> responseAt(std::span<const float> impulse, double frequency) {
    std::complex<double> sum = 0.0;
    const double w = -2.0 * std::numbers::pi * frequency;
    for (std::size_t i = 0; i < impulse.size(); ++i)
        sum += static_cast<double>(impulse[i]) * std::polar(1.0, w * static_cast<double>(i));
    return sum;
}

double responseDb(std::span<const float> impulse, double frequency) {
    // The tiny offset keeps the logarithm finite: a response of exactly zero reads -6000 dB.
    return 20.0 * std::log10(std::abs(responseAt(impulse, frequency)) + 1e-300);
}

double rms(std::span<const float> x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * static_cast<double>(v);
    // Empty input gives 0 instead of dividing by zero.
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

} // namespace ambrel::analysis
