#include "engine/Buffer.h"
#include "engine/Context.h"
#include "engine/Simd.h"
#include "performance/Chorus.h"
#include "performance/Delay.h"
#include "performance/Phaser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

// The effects on one host block: 256 samples at 48 kHz, a detuned saw pair
// as the input, copied into the channels in every iteration (the effects
// work in place; the copy costs a few percent). time_per_sample is the time
// for one sample (the block time / 256).
constexpr int kFrames = 256;
constexpr float kRate = 48000.0f;

struct Rig {
    alignas(16) float memory[16 * kFrames];
    BufferStack stack{memory, 16 * kFrames, kFrames};
    BufferBase::Info kind{&stack, kFrames, 1};
    alignas(16) float input[kFrames];
    Rig() {
        for (int i = 0; i < kFrames; ++i) {
            const float t = static_cast<float>(i);
            input[i] = std::fmod(t * 0.0091f, 1.0f) + std::fmod(t * 0.0093f, 1.0f) - 1.0f;
        }
    }
};

void perSample(benchmark::State& state) {
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Chorus(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    auto chorus = std::make_unique<Chorus>();
    chorus->rate = 1.9f;
    chorus->depthScale = 0.3f * Chorus::kMaxDepth / 1.9f;
    Buffer channels[2] = {Buffer(rig->kind), Buffer(rig->kind)};
    Buffer mix(rig->kind), depth(rig->kind);
    mix.fill(0.5f);
    depth.fill(0.7f);
    for (auto _ : state) {
        simd::copy(channels[0].data(), rig->input, kFrames);
        chorus->process(channels, mix, depth, kRate);
        benchmark::DoNotOptimize(channels[1].data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_Chorus);

void BM_Phaser(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    auto phaser = std::make_unique<Phaser>();
    phaser->setRate(0.5f);
    phaser->setDepth(0.7f);
    phaser->setFeedback(0.5f);
    Buffer channels[2] = {Buffer(rig->kind), Buffer(rig->kind)};
    for (auto _ : state) {
        simd::copy(channels[0].data(), rig->input, kFrames);
        phaser->process(channels, kRate);
        benchmark::DoNotOptimize(channels[1].data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_Phaser);

// The delay with a standard line, left and right times 0.3 s and 0.45 s (or
// synced to a dotted eighth and a quarter at 120 BPM), feedback and mix 0.5.
void BM_Delay(benchmark::State& state) {
    auto rig = std::make_unique<Rig>();
    auto delay = std::make_unique<Delay>(192000);
    delay->mode = static_cast<int>(state.range(0));
    delay->tempoSync = state.range(1) != 0;
    delay->timeL = 0.3f;
    delay->timeR = 0.45f;
    Context context;
    context.sampleRate = static_cast<double>(kRate);
    context.tempo = 120.0;
    alignas(16) float left[kFrames], right[kFrames], feedback[kFrames], mix[kFrames];
    simd::fill(feedback, 0.5f, kFrames);
    simd::fill(mix, 0.5f, kFrames);
    float* channels[2] = {left, right};
    for (auto _ : state) {
        simd::copy(left, rig->input, kFrames);
        simd::copy(right, rig->input, kFrames);
        delay->process(channels, feedback, mix, kFrames, context);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_Delay)
    ->ArgNames({"mode", "sync"})
    ->Args({Delay::kNormal, 0})
    ->Args({Delay::kCross, 0})
    ->Args({Delay::kPingPong, 0})
    ->Args({Delay::kNormal, 1});

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
