#include "engine/Buffer.h"
#include "engine/Context.h"
#include "voice/EG.h"
#include "voice/Lfo.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

// The modulation sources of one voice over one 512-sample block at 96 kHz.
// Each iteration renders one block, so items_per_second is blocks per second;
// time_per_sample is the time for one sample, in seconds with an SI prefix.
constexpr int kBlock = 512;
constexpr double kRate = 96000.0;

void perSample(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.counters["time_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// An envelope decaying towards sustain, following the sustain smoother (the
// usual state of a sounding voice), or releasing; and one that has arrived:
// held at sustain, or released to silence.
void BM_EG(benchmark::State& state) {
    alignas(16) static float memory[kBlock];
    BufferStack stack(memory, kBlock, 256);
    Buffer buffer(BufferBase::Info{&stack, kBlock, 2}, memory);
    const bool arrived = state.range(0) >= 2;
    const bool released = state.range(0) % 2 == 1;
    EG eg;
    eg.setAttack(0.1);
    eg.setDecay(arrived ? 0.1 : 0.6);
    eg.setSustain(0.4f);
    eg.triggerAttack(0, 1.0, 0.8);
    for (int b = 0; b < 200; ++b) eg.render(buffer, kRate);
    if (released) eg.triggerRelease(0);
    eg.setRelease(arrived ? 0.1 : 0.9);  // slow, so that the benchmark stays in release
    if (arrived)
        for (int b = 0; b < 200; ++b) eg.render(buffer, kRate);
    for (auto _ : state) {
        eg.render(buffer, kRate);
        benchmark::DoNotOptimize(memory);
        benchmark::ClobberMemory();
    }
    perSample(state);
    static const char* const names[] = {"decay", "release", "held at sustain", "released to silence"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_EG)->DenseRange(0, 3);

void BM_Lfo(benchmark::State& state) {
    alignas(16) static float memory[kBlock];
    BufferStack stack(memory, kBlock, 256);
    Buffer buffer(BufferBase::Info{&stack, kBlock, 2}, memory);
    RandomSource random;
    Lfo lfo(random);
    lfo.rate = 0.8f;  // a few wraps per second, so that sample and hold draws
    lfo.waveform = static_cast<int>(state.range(0));
    Context context;
    context.sampleRate = kRate;
    context.ppqPerSample = context.tempo / (60.0 * kRate);
    for (auto _ : state) {
        lfo.process(buffer, context);
        benchmark::DoNotOptimize(memory);
        benchmark::ClobberMemory();
    }
    perSample(state);
    static const char* const names[] = {"Tri", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Sine"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Lfo)->DenseRange(0, 5);

void BM_Noise(benchmark::State& state) {
    alignas(16) static float out[kBlock];
    PRNG prng;
    NoiseGen noise(prng);
    for (auto _ : state) {
        noise.fill(out, kBlock);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_Noise);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
