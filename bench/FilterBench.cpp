/*
 * Times the voice filters, the cutoff conversion they share and three small one- and two-pole
 * filters, all on the same saw. A Rig holds the input, the control curve and the memory behind the
 * buffers. Each benchmark refreshes whatever its filter overwrites, runs one block per iteration
 * and reports through perSample, so the times per sample can be compared.
 */
#include "engine/Simd.h"
#include "voice/SmallFilters.h"
#include "voice/VCF.h"
#include "voice/VCF_SVF2.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

// One voice block: 512 samples at 96 kHz, a saw into the filter, the cutoff
// control sweeping a little over five octaves across the block and the shape
// moving from low-pass to band-pass, resonance 0.6. Input and control
// are copied in every iteration (the filter overwrites both), which costs a
// few percent of the time. time_per_sample is the time for one sample (the
// block time / 512).
constexpr int kFrames = 512;
constexpr float kRate = 96000.0f;

enum class Kind { SvfI, SvfII, Ladder };

// The stack points into memory and kind points at the stack, so a copied or moved Rig would still
// refer to the old one; the benchmarks build it on the heap and leave it there.
struct Rig {
    alignas(16) float memory[8192];
    BufferStack stack{memory, 8192, 256};
    BufferBase::Info kind{&stack, kFrames, 2};
    alignas(16) float saw[kFrames];
    alignas(16) float control[kFrames];
    Rig() {
        for (int i = 0; i < kFrames; ++i) {
            // The phase step of 0.013 gives a period of about 77 samples, or 1248 Hz at 96 kHz,
            // running from -1 to just below 1.
            saw[i] = 2.0f * std::fmod(static_cast<float>(i) * 0.013f, 1.0f) - 1.0f;
            control[i] = 0.2f + 0.7f * static_cast<float>(i) / kFrames;
        }
    }
};

void perSample(benchmark::State& state) {
    // The rate is samples per second and the inversion turns it into seconds per sample: 1000
    // blocks in 1 ms are 512000 samples, or about 1.95 ns each.
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_VoiceFilter(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int slope = static_cast<int>(state.range(1));
    auto rig = std::make_unique<Rig>();
    // Both filters are set up whichever kind is timed; the ladder has no object of its own and
    // runs through svf1.
    VCF svf1;
    VCF_SVF2 svf2;
    svf1.setSlope(slope);
    svf2.setSlope(slope);
    svf1.setResonance(0.6f);
    svf2.setResonance(0.6f);
    Buffer audio(rig->kind), cutoff(rig->kind), high(rig->kind), mid(rig->kind), low(rig->kind);
    for (int i = 0; i < kFrames; ++i) {
        // x rises from -1 to just below 0, so high stays 0 while low hands over to mid, and the
        // weights add up to 1. At i = 256, x is -0.5, low 0.25 and mid 0.75.
        const float x = 2.0f * (0.5f * static_cast<float>(i) / kFrames) - 1.0f;
        high[i] = x > 0.0f ? x * x : 0.0f;
        mid[i] = 1.0f - x * x;
        low[i] = x < 0.0f ? x * x : 0.0f;
    }
    for (auto _ : state) {
        simd::copy(audio.data(), rig->saw, kFrames);
        simd::copy(cutoff.data(), rig->control, kFrames);
        switch (kind) {
        case Kind::SvfI: svf1.process(audio, cutoff, high, mid, low, kRate); break;
        case Kind::SvfII: svf2.process(audio, cutoff, high, mid, low, kRate); break;
        case Kind::Ladder: svf1.processLadder(audio, cutoff, kRate); break;
        }
        benchmark::DoNotOptimize(audio.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_VoiceFilter)
    ->ArgNames({"type", "slope"})
    ->Args({static_cast<int>(Kind::SvfI), 0})
    ->Args({static_cast<int>(Kind::SvfI), 1})
    ->Args({static_cast<int>(Kind::SvfII), 0})
    ->Args({static_cast<int>(Kind::SvfII), 1})
    ->Args({static_cast<int>(Kind::Ladder), 0});

// The cutoff conversion alone (part of every voice filter above).
void BM_CutoffToGain(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    alignas(16) float gain[kFrames];
    for (auto _ : state) {
        // The conversion works in place, so without this copy the next iteration would convert
        // gains instead of control values.
        simd::copy(gain, rig->control, kFrames);
        cutoffToGain(gain, kFrames, kRate);
        benchmark::DoNotOptimize(gain);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_CutoffToGain);

void BM_SmallFilters(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    alignas(16) float out[kFrames];
    Hpf1p hpf;
    Lpf1p lpf1;
    Lpf2p lpf2;
    // Frequencies are given as fractions of the sample rate: 10 Hz becomes about 0.000104 here,
    // and 6600 Hz becomes 0.06875 below.
    hpf.setFc(10.0f / kRate);
    lpf1.setFc(0.001f);
    lpf2.setFc(6600.0f / kRate, 0.0f);
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        switch (which) {
        // These filters write to a separate output, so the saw needs no fresh copy in each
        // iteration.
        case 0: hpf.process(rig->saw, out, kFrames); break;
        case 1: lpf1.process(rig->saw, out, kFrames); break;
        default: lpf2.process(rig->saw, out, kFrames); break;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SmallFilters)->ArgName("hpf1p_lpf1p_lpf2p")->DenseRange(0, 2);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
