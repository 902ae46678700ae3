/*
 * Owns one processor component together with the host-side buffers and structures handed to it,
 * and moves it through set-up, rendering and release. The constructor wires two sample vectors
 * into a stereo bus and that bus into a ProcessData, which process reuses, replacing just the
 * frame count and the input pointers. The active flag ties start to stop, so the destructor can
 * call stop whether or not a test did. State travels as plain bytes through an in-memory stream.
 */
#include "ComponentHarness.h"

#include "public.sdk/source/common/memorystream.h"

#include <cmath>
#include <cstring>

namespace Steinberg::Vst::AmbrelSynth::testing {

::testing::AssertionResult samplesAreClean(const float* samples, int32 count, float bound) {
    for (int32 i = 0; i < count; ++i) {
        const float x = samples[i];
        const int kind = std::fpclassify(x);
        // The kind is tested first because a NaN would slip past the bound: comparing it with >
        // gives false. A sample of exactly the bound passes.
        if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL || std::fabs(x) > bound)
            return ::testing::AssertionFailure() << "sample " << i << " of " << count << " is " << x;
    }
    return ::testing::AssertionSuccess();
}

IPtr<ambrel::host::EventList> makeEventList() { return ambrel::host::EventList::create(512); }

IPtr<ambrel::host::ParameterChanges> makeParameterChanges() { return ambrel::host::ParameterChanges::create(96, 64); }

ProcessContext playingContext(double sampleRate, double ppq) {
    ProcessContext c{};
    c.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
              ProcessContext::kTimeSigValid;
    c.sampleRate = sampleRate;
    c.tempo = 120.0;
    c.projectTimeMusic = ppq;
    c.timeSigNumerator = 4;
    c.timeSigDenominator = 4;
    return c;
}

// The channel pointers are taken from the vectors, so outL and outR must be declared before
// channels and must not be resized later.
ComponentHarness::ComponentHarness()
    : processor(new Processor()),
      outL(kMaxFrames), outR(kMaxFrames), channels{outL.data(), outR.data()} {
    processor->initialize(static_cast<IHostApplication*>(&host));
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numOutputs = 1;
    data.outputs = &bus;
}

ComponentHarness::~ComponentHarness() {
    stop();
    processor->terminate();
    processor->release();
}

bool ComponentHarness::start(double sampleRate, int32 maxBlock) {
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    const bool ok = processor->setupProcessing(setup) == kResultOk && processor->setActive(true) == kResultOk &&
                    processor->setProcessing(true) == kResultOk;
    // Set even when a step failed, so that stop still sends both switch-off calls.
    active = true;
    return ok;
}

void ComponentHarness::stop() {
    if (!active) return;
    processor->setProcessing(false);
    processor->setActive(false);
    active = false;
}

tresult ComponentHarness::process(int32 frames, IEventList* events, IParameterChanges* changes,
                                  ProcessContext* context) {
    // Null defaults overwrite the pointers of the previous call, so old events are not played
    // again.
    data.numSamples = frames;
    data.inputEvents = events;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return processor->process(data);
}

::testing::AssertionResult ComponentHarness::outputIsClean(int32 frames) const {
    if (auto r = samplesAreClean(left(), frames); !r) return r << " (left)";
    if (auto r = samplesAreClean(right(), frames); !r) return r << " (right)";
    return ::testing::AssertionSuccess();
}

std::vector<char> ComponentHarness::state() {
    MemoryStream stream;
    if (processor->getState(&stream) != kResultOk) return {};
    return std::vector<char>(stream.getData(), stream.getData() + stream.getSize());
}

tresult ComponentHarness::setState(const std::vector<char>& bytes) {
    MemoryStream stream;
    int32 written = 0;
    stream.write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    // The write leaves the stream at its end; without the rewind the component would find nothing
    // to read.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    return processor->setState(&stream);
}

} // namespace Steinberg::Vst::AmbrelSynth::testing
