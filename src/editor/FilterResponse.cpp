#include "editor/FilterResponse.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace ambrel::editor {
namespace {
using Complex = std::complex<double>;

constexpr double kLog2Of400 = 8.643856189774725;
constexpr double kLowestFrequency = 50.0;
// The state-variable model works on frequencies relative to 20 kHz.
constexpr double kStateVariableScale = 20000.0;
constexpr double kMaxStateVariableResonance = 0.9999;

float levelOf(Complex h) {
    const double magnitude = std::abs(h);
    if (magnitude <= kSilenceMagnitude) return kSilenceDb;
    return static_cast<float>(20.0 * std::log10(magnitude));
}

// One state-variable section at s with damping q: the blend of its low-pass
// ωc² / D, band-pass ωc s / D and high-pass s² / D, D = s² + q ωc s + ωc².
struct Section {
    double lowWeight;
    double bandWeight;
    double highWeight;

    Complex at(Complex s, double wc, double q) const {
        const Complex d = s * s + q * wc * s + wc * wc;
        return (lowWeight * wc * wc + bandWeight * wc * s + highWeight * s * s) / d;
    }
};
} // namespace

double normToLog(double x) { return std::exp2(kLog2Of400 * x); }

void response(float* output, int32_t count, double cutoff, double resonance, double shape, int32_t order,
              int32_t ladder) {
    if (ladder == 1) {
        moogResponse(output, count, cutoff, resonance);
        return;
    }
    if (count <= 0) return;

    // Shape −1 … 1: the low-pass fades into the band-pass, the band-pass into
    // the high-pass.
    const double b = 2.0 * shape - 1.0;
    const Section section{b < 0 ? b * b : 0.0, 1.0 - b * b, b > 0 ? b * b : 0.0};

    // v = 1 − (1 − r)³ brings the damping close to zero only near the top.
    const double r = std::min(resonance, kMaxStateVariableResonance);
    const double v = ((r - 3.0) * r + 3.0) * r;
    const double wc = kLowestFrequency * normToLog(cutoff) / kStateVariableScale;
    const bool twoSections = order >= 4;
    const double q1 = twoSections ? 2.0 * (1.0 - 0.3333 * v) : 2.0 * (1.0 - v);
    const double q2 = 2.0 * (1.0 - v);

    // The positions are shifted by less than half a column so that the sample
    // round(n × cutoff) lies exactly on the cutoff.
    const double n = count;
    const double x0 = (n * cutoff - std::round(n * cutoff)) / n;
    for (int32_t i = 0; i < count; ++i) {
        const double x = x0 + i / n;
        const Complex s(0.0, kLowestFrequency * normToLog(x) / kStateVariableScale);
        Complex h = section.at(s, wc, q1);
        if (twoSections) h *= section.at(s, wc, q2);
        output[i] = levelOf(h);
    }
}

void moogResponse(float* output, int32_t count, double cutoff, double resonance) {
    if (count <= 0) return;
    const double wc = kLowestFrequency * normToLog(cutoff);
    const double wc2 = wc * wc;
    const double wc4 = wc2 * wc2;
    const double k = 4.0 * resonance;
    for (int32_t i = 0; i < count; ++i) {
        // One column (a viewport one pixel wide) sits at the lowest frequency
        // instead of dividing by count − 1 = 0.
        const double x = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        const Complex s(0.0, kLowestFrequency * normToLog(x));
        const Complex s2 = s * s;
        // ωc⁴ / ((s + ωc)⁴ + k ωc⁴), the fourth power expanded.
        const Complex d = s2 * s2 + 4.0 * wc * s2 * s + 6.0 * wc2 * s2 + 4.0 * wc2 * wc * s + wc4 + k * wc4;
        output[i] = levelOf(wc4 / d);
    }
}

const std::array<float, 30> peakTable{
    2.31244f, 2.5918f,  2.88269f, 3.18572f, 3.50241f, 3.83311f, 4.17939f, 4.54277f, 4.92399f, 5.32543f,
    5.74952f, 6.19777f, 6.673f,   7.17852f, 7.71826f, 8.297f,   8.92055f, 9.59611f, 10.3327f, 11.1419f,
    12.0389f, 13.044f,  14.1851f, 15.5023f, 17.0596f, 18.9883f, 21.4732f, 24.9313f, 30.8015f, 88.3183f};

void replaceLadderPeak(float* values, int32_t count, float resonance) {
    if (!(resonance > 0.7f)) return;
    const auto index = std::min(static_cast<int32_t>((resonance - 0.7f) * 100.0f), 29);
    for (int32_t i = count - 1; i >= 1; --i) {
        if (values[i] > values[i - 1]) {
            values[i] = peakTable[static_cast<size_t>(index)];
            return;
        }
    }
}

float levelToPixels(float db, int32_t height) {
    const auto pixelsPerDb = static_cast<float>(height / 72.0);
    return (db + 36.0f) * pixelsPerDb;
}

void plotFilterResponse(float* output, int32_t count, int32_t height, const FilterSettings& settings) {
    const bool ladder = settings.type == kLadderType;
    response(output, count, static_cast<double>(settings.cutoff), static_cast<double>(settings.resonance),
             static_cast<double>(settings.shape), settings.slope != 0 ? 4 : 2, ladder ? 1 : 0);
    if (ladder) replaceLadderPeak(output, count, settings.resonance);
    for (int32_t i = 0; i < count; ++i) output[i] = levelToPixels(output[i], height);
}

} // namespace ambrel::editor
