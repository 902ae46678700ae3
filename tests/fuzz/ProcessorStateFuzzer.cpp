// Any byte stream given to the component as its state: setState may refuse it,
// but afterwards the component renders finite audio, writes a full state, and
// reads that state back unchanged.

#include "FuzzCheck.h"

#include "plugin/Processor.h"
#include "vst3host/EventList.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

namespace {

constexpr int32 kFrames = 256;
constexpr TSize kStateBytes = 1600;

void render(Processor& component, int32 blocks) {
    static float left[kFrames], right[kFrames];
    float* channels[2] = {left, right};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    // A note-on at frame 0 and its note-off at frame 100.
    IPtr<ambrel::host::EventList> notes = ambrel::host::EventList::create(2);
    notes->addNoteOn(0, 60, 1.0f);
    notes->addNoteOff(100, 60);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kFrames;
    data.numOutputs = 1;
    data.outputs = &bus;
    for (int32 b = 0; b < blocks; ++b) {
        data.inputEvents = b == 0 ? notes.get() : nullptr;
        AMBREL_FUZZ_CHECK(component.process(data) == kResultOk);
        for (int32 i = 0; i < kFrames; ++i) AMBREL_FUZZ_CHECK(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
}

std::vector<char> stateOf(Processor& component) {
    MemoryStream stream;
    AMBREL_FUZZ_CHECK(component.getState(&stream) == kResultOk);
    AMBREL_FUZZ_CHECK(stream.getSize() == kStateBytes);
    return std::vector<char>(stream.getData(), stream.getData() + stream.getSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    HostApplication host;  // not reference counted
    auto* component = new Processor();
    AMBREL_FUZZ_CHECK(component->initialize(static_cast<IHostApplication*>(&host)) == kResultOk);
    ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
    component->setupProcessing(setup);
    component->setActive(true);
    component->setProcessing(true);
    render(*component, 1);

    // The state arrives while the component is rendering, as when a host loads a preset.
    MemoryStream input(const_cast<uint8_t*>(bytes), static_cast<TSize>(size));
    const tresult accepted = component->setState(&input);
    AMBREL_FUZZ_CHECK(accepted == kResultOk || accepted == kResultFalse);
    render(*component, 3);

    const std::vector<char> saved = stateOf(*component);
    MemoryStream again(const_cast<char*>(saved.data()), static_cast<TSize>(saved.size()));
    AMBREL_FUZZ_CHECK(component->setState(&again) == kResultOk);
    AMBREL_FUZZ_CHECK(stateOf(*component) == saved);
    render(*component, 1);

    component->setProcessing(false);
    component->setActive(false);
    component->terminate();
    component->release();
    return 0;
}
