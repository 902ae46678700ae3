/*
 * Times the plug-in component as a host would drive it, either with a playing transport or with no
 * process context at all. The component is initialized, set up, activated and set processing
 * before the loop, and taken down in the reverse order after it. No events or parameter changes
 * are passed in, so no notes sound from the host's side.
 */
#include "plugin/Processor.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

constexpr int32 kHostBlock = 256;

// One 256-frame host block through the whole component: timing, the render
// loop, the caches and the engine, and the copy into the host's buffers.
void BM_ComponentHostBlock(benchmark::State& state) {
    const bool withTransport = state.range(0) != 0;
    // Lives on the stack, so it has to outlast the component, which is released before this
    // function returns.
    HostApplication host;  // not reference counted
    auto* component = new Processor();
    component->initialize(static_cast<IHostApplication*>(&host));
    ProcessSetup setup{kRealtime, kSample32, kHostBlock, 48000.0};
    component->setupProcessing(setup);
    component->setActive(true);
    component->setProcessing(true);

    // The bus keeps raw pointers into these vectors, so they must not be resized while the
    // component is processing.
    std::vector<float> left(kHostBlock), right(kHostBlock);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessContext transport{};
    transport.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    transport.sampleRate = 48000.0;
    transport.tempo = 120.0;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kHostBlock;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.processContext = withTransport ? &transport : nullptr;

    for (auto _ : state) {
        component->process(data);
        // At 120 BPM two quarter notes pass per second, so each block adds 256 * 2 / 48000, about
        // 0.0107.
        transport.projectTimeMusic += kHostBlock * 2.0 / 48000.0;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(withTransport ? "items = 256-frame host blocks, playing transport"
                                 : "items = 256-frame host blocks, no process context");

    component->setProcessing(false);
    component->setActive(false);
    component->terminate();
    component->release();
}
BENCHMARK(BM_ComponentHostBlock)->Arg(0)->Arg(1);

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
