/*
 * Scans rendered samples to locate sounds, estimate pitch, align signals and compare levels. The
 * functions keep no state between calls; positions are signed 64-bit indices, so -1 can mean not
 * found and a lag can be negative. The pitch estimate relies on the crossing and cycle helpers of
 * AudioMeasure.
 */
#include "host/PerformanceMeasure.h"

#include "host/AudioMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ambrel::audio {

namespace {
std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }
} // namespace

std::int64_t firstAbove(std::span<const float> x, std::int64_t from, float level) {
    for (std::size_t i = index(std::max<std::int64_t>(from, 0)); i < x.size(); ++i)
        if (std::fabs(x[i]) > level) return static_cast<std::int64_t>(i);
    return -1;
}

std::vector<std::int64_t> onsetsAfterSilence(std::span<const float> x, std::int64_t gap) {
    std::vector<std::int64_t> onsets;
    std::int64_t silent = gap;  // zeros seen in a row
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0f) {
            ++silent;
            continue;
        }
        // With gap 3, the samples 0.5 0 0 0.5 0 0 0 0.5 give onsets 0 and 7; two zeros before
        // index 3 are too few.
        if (silent >= gap) onsets.push_back(static_cast<std::int64_t>(i));
        silent = 0;
    }
    return onsets;
}

double medianCycleFrequency(std::span<const float> x, double rate) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    const std::vector<CycleFrequency> cycles = cycleFrequencies(risingCrossings(x, 0.1f * peak), rate);
    if (cycles.size() < 3) return 0.0;
    std::vector<double> f;
    for (const CycleFrequency& c : cycles) f.push_back(c.frequency);
    // Only the middle element needs its sorted place; of 4 cycles this takes index 2, the upper
    // middle one.
    std::nth_element(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2), f.end());
    return f[f.size() / 2];
}

std::int64_t bestMatchingLag(std::span<const float> x, std::int64_t from, std::int64_t count,
                             std::span<const float> y, std::int64_t lo, std::int64_t hi) {
    std::int64_t best = lo;
    double bestScore = -1e300;
    for (std::int64_t lag = lo; lag <= hi; ++lag) {
        double product = 0.0, energy = 0.0;
        for (std::int64_t i = 0; i < count; ++i) {
            const double a = static_cast<double>(x[index(from + i)]);
            const double b = static_cast<double>(y[index(from + i + lag)]);
            product += a * b;
            energy += b * b;
        }
        // The energy of x is the same at each lag, so leaving it out keeps the ranking. Silent
        // stretches of y never pass the strict comparison below, and equal scores keep the smaller
        // lag.
        const double score = energy > 0.0 ? product / std::sqrt(energy) : -1e300;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

double energyDb(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * static_cast<double>(v);
    // The tiny addend keeps the logarithm finite: a sum of 0 gives 10 x -300 = -3000.
    return 10.0 * std::log10(sum + 1e-300);
}

std::vector<float> difference(std::span<const float> x, std::span<const float> y) {
    std::vector<float> d(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
    return d;
}

} // namespace ambrel::audio
