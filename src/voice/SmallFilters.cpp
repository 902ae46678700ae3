/*
 * Turns cutoffs into coefficients and runs the filters over blocks of samples. Each process call
 * copies state and coefficients into locals, applies the header's per-sample step, and writes the
 * state back after the loop, so the next block continues where this one ended. The setFc methods
 * change coefficients only, never the running state.
 */
#include "voice/SmallFilters.h"

#include <cmath>
#include <numbers>

namespace Steinberg::Vst::AmbrelSynth {

double Hpf1p::poleFor(double cutoff) {
    // t = 2 - cos(2 pi f) = 1 + u with u = 1 - cos(2 pi f) = 2 sin^2(pi f),
    // which keeps u exact to the last digits however small the cutoff;
    // t - sqrt(t^2 - 1) = 1 + u - sqrt(u (2 + u)).
    const double s = std::sin(std::numbers::pi * cutoff);
    const double u = 2.0 * s * s;
    // For a cutoff of 0.25, s * s is 0.5 and u is 1, so the pole is 2 - sqrt(3), about 0.268.
    return 1.0 + u - std::sqrt(u * (2.0 + u));
}

void Hpf1p::setFc(float cutoff) {
    if (cutoff == normalisedCutoff) return;
    normalisedCutoff = cutoff;
    pole = static_cast<float>(poleFor(static_cast<double>(cutoff)));
}

void Hpf1p::process(const float* in, float* out, size_t count) {
    float x1 = lastInput;
    float y = lastOutput;
    const float p = pole;
    for (size_t i = 0; i < count; ++i) out[i] = step(in[i], p, x1, y);
    lastInput = x1;
    lastOutput = y;
}

void Lpf1p::setFc(float cutoff) {
    if (cutoff == normalisedCutoff) return;
    normalisedCutoff = cutoff;
    const float t = 2.0f - std::cos(2.0f * cutoff * std::numbers::pi_v<float>);
    // This is 1 - (t - sqrt(t^2 - 1)): a cutoff of 0.25 gives about 0.732.
    smoothingCoef = std::sqrt(t * t - 1.0f) - t + 1.0f;
}

void Lpf1p::process(float* in, float* out, int count) {
    float s = state;
    const float c = smoothingCoef;
    for (int i = 0; i < count; ++i) out[i] = step(in[i], c, s);
    state = s;
}

void Lpf2p::setFc(float cutoff, float resonance) {
    if (cutoff == normalisedCutoff) return;
    normalisedCutoff = cutoff;
    // The tangent below would be 0 and its reciprocal infinite. With zero coefficients the output
    // is 0, yet w1 and w2 still take in the input.
    if (cutoff == 0.0f) {
        b0 = b1 = a1 = a2 = 0.0f;
        return;
    }
    const float e0 = static_cast<float>((1.0 - static_cast<double>(resonance)) * 1.4142135381698608);
    const float d = static_cast<float>(1.0 / std::tan(std::numbers::pi * static_cast<double>(cutoff)));
    const float e = e0 * d;
    const float d2 = d * d;
    // At cutoff 0.25 and resonance 0, d is 1 and e about 1.414, so n is about 0.293, a1 about 0
    // and a2 about 0.172, giving unity gain at DC.
    const float n = 1.0f / ((e + 1.0f) + d2);
    b0 = n;
    b1 = 2.0f * n;
    a1 = static_cast<float>(2.0 * static_cast<double>(1.0f - d2) * static_cast<double>(n));
    a2 = static_cast<float>((static_cast<double>(d2) + (1.0 - static_cast<double>(e))) * static_cast<double>(n));
}

void Lpf2p::process(const float* in, float* out, int count) {
    Run r(*this);
    for (int i = 0; i < count; ++i) out[i] = r.step(in[i]);
    r.storeInto(*this);
}

void processInSeries(Hpf1p& first, Lpf2p& second, const float* in, float* out, int count) {
    float x1 = first.lastInput, y = first.lastOutput;
    const float p = first.pole;
    Lpf2p::Run r(second);
    for (int i = 0; i < count; ++i) out[i] = r.step(Hpf1p::step(in[i], p, x1, y));
    first.lastInput = x1;
    first.lastOutput = y;
    r.storeInto(second);
}

void processInSeries(Lpf2p& first, Hpf1p& second, const float* in, float* out, int count) {
    Lpf2p::Run r(first);
    float x1 = second.lastInput, y = second.lastOutput;
    const float p = second.pole;
    for (int i = 0; i < count; ++i) out[i] = Hpf1p::step(r.step(in[i]), p, x1, y);
    // Both states go back to their own filters, so a later block may also call process on each
    // separately.
    r.storeInto(first);
    second.lastInput = x1;
    second.lastOutput = y;
}

} // namespace Steinberg::Vst::AmbrelSynth
