#include "engine/Buffer.h"
#include "voice/VCO.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

constexpr int kFrames = 512;        // one block at the synthesis rate
constexpr float kRate = 96000.0f;
constexpr int kModulationBlocks = 64;

// One oscillator rendering one 512-sample block at 96 kHz, saw, pulse and sub
// mixed, with the sync pitch sweeping up to an octave above the pitch, the
// pulse width swept between 0.1 and 0.9 and a vibrato on the pitch. The
// modulation runs over 64 blocks and repeats. per_sample is the time per
// rendered sample.
void BM_OscillatorBlock(benchmark::State& state) {
    alignas(16) static float memory[8 * kFrames];
    BufferStack stack(memory, 8 * kFrames, kFrames / 2);
    const BufferBase::Info kind{&stack, kFrames, 2};

    // operator new aligns to 16 bytes and each block starts a multiple of 512
    // floats in, so the wrapped blocks are aligned as buffers must be.
    std::vector<float> pitchCurve(kModulationBlocks * kFrames), syncCurve(pitchCurve.size()),
        widthCurve(pitchCurve.size());
    for (std::size_t i = 0; i < pitchCurve.size(); ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float pitch = 0.5f + 0.002f * std::sin(2.0f * std::numbers::pi_v<float> * 5.0f * t);
        const float sweep = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                                   static_cast<float>(pitchCurve.size()));
        pitchCurve[i] = pitch;
        syncCurve[i] = pitch + sweep / 8.0f;  // up to 12 semitones above
        widthCurve[i] = 0.5f + 0.4f * std::sin(2.0f * std::numbers::pi_v<float> * 0.7f * t);
    }

    VCO vco;
    Buffer out(kind);
    int block = 0;
    for (auto _ : state) {
        // The modulation curves are wrapped in place, one block at a time.
        const std::size_t offset = static_cast<std::size_t>(block) * kFrames;
        const Buffer pitch(kind, pitchCurve.data() + offset), syncPitch(kind, syncCurve.data() + offset),
            width(kind, widthCurve.data() + offset);
        block = (block + 1) % kModulationBlocks;
        vco.process(out, pitch, syncPitch, width, 0.6f, 0.4f, 0.5f, kRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // Seconds per rendered sample.
    state.counters["per_sample"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("items = 512-sample blocks");
}
BENCHMARK(BM_OscillatorBlock);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
