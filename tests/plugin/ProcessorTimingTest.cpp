// The component's render loop seen from the host: internal blocks of 256
// frames whatever the host's block size, notes 256 frames after their host
// position, parameter points delivered at internal block starts.

#include "plugin/Processor.h"

#include "params/ParamRows.h"
#include "vst3host/EventList.h"
#include "vst3host/ParameterChanges.h"
#include "support/RecordingProcessor.h"
#include "support/RecordingSynth.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;
using Steinberg::Vst::AmbrelSynth::testing::RecordingProcessor;
using Steinberg::Vst::AmbrelSynth::testing::RecordingSynth;

namespace {
constexpr ParamID kDelayMix = param::delay::mix.tag;  // "Delay" "Mix", a float 0..1 of the performance table

class Harness {
public:
    explicit Harness(double sampleRate = 48000.0) {
        processor = owned(new Processor());
        EXPECT_EQ(processor->initialize(&host), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 8192, sampleRate};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        installRecorders();
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
        channels[0] = left.data();
        channels[1] = right.data();
    }
    ~Harness() {
        processor->setProcessing(false);
        processor->setActive(false);
        processor->terminate();
    }

    // Deactivates and activates again, with new recording processors.
    void reactivate() {
        processor->setProcessing(false);
        processor->setActive(false);
        processor->setActive(true);
        installRecorders();
        processor->setProcessing(true);
    }

    void installRecorders() {
        // The built-in processors go in reverse order of construction, as the
        // buffer pool requires.
        auto perf = std::make_unique<RecordingProcessor>(processor->cache(kPerformanceProcessorId));
        performance = perf.get();
        processor->getEngine()->setPerformance(std::move(perf));
        auto s = std::make_unique<RecordingSynth>(processor->cache(kSynthesisProcessorId));
        synth = s.get();
        processor->getEngine()->setSynth(std::move(s));
    }

    // One host block; `withOutput` false gives the component no output bus.
    void run(int32 frames, bool withOutput = true, const ProcessContext* context = nullptr) {
        if (static_cast<size_t>(frames) > left.size()) {
            left.resize(static_cast<size_t>(frames));
            right.resize(static_cast<size_t>(frames));
            channels[0] = left.data();
            channels[1] = right.data();
        }
        AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = withOutput ? 1 : 0;
        data.outputs = withOutput ? &bus : nullptr;
        data.inputEvents = events;
        data.inputParameterChanges = changes;
        data.processContext = const_cast<ProcessContext*>(context);
        ASSERT_EQ(processor->process(data), kResultOk);
        if (withOutput) {
            rendered[0].insert(rendered[0].end(), left.begin(), left.begin() + frames);
            rendered[1].insert(rendered[1].end(), right.begin(), right.begin() + frames);
        }
        events->clear();
        changes->clear();
    }

    IPtr<Processor> processor;
    // The SDK's host application is not reference counted: it lives here.
    HostApplication host;
    RecordingSynth* synth = nullptr;
    RecordingProcessor* performance = nullptr;
    IPtr<ambrel::host::EventList> events = ambrel::host::EventList::create(64);
    IPtr<ambrel::host::ParameterChanges> changes = ambrel::host::ParameterChanges::create(128, 16);
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    float* channels[2];
    std::vector<float> rendered[2];
};

// Host block schedules that all cover 4096 frames.
std::vector<int32> schedule(const std::vector<int32>& pattern, int32 total = 4096) {
    std::vector<int32> blocks;
    for (size_t i = 0; total > 0; ++i) {
        const int32 n = std::min(pattern[i % pattern.size()], total);
        blocks.push_back(n);
        total -= n;
    }
    return blocks;
}
} // namespace

TEST(ComponentTiming, NotesSoundAtTheSameFramesWhateverTheBlockSize) {
    // Notes at host frames 10, 700, 1999 and 3000, placed into whichever host
    // block holds them.
    const int64 noteFrames[] = {10, 700, 1999, 3000};
    std::vector<float> reference;
    for (const auto& pattern : std::vector<std::vector<int32>>{{256}, {64}, {1000}, {1}, {37, 500, 3, 256, 1023}}) {
        Harness c;
        c.synth->stepPerNote = 0.01f;  // stays inside the clipper's linear range
        int64 position = 0;
        for (int32 frames : schedule(pattern)) {
            for (int64 f : noteFrames)
                if (f >= position && f < position + frames)
                    c.events->addNoteOn(static_cast<int32>(f - position), 60, 0.8f);
            c.run(frames);
            position += frames;
        }
        ASSERT_EQ(c.synth->notes.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.synth->notes[i].frame, uint64(noteFrames[i] + 256));
        if (reference.empty())
            reference = c.rendered[0];
        else
            EXPECT_EQ(c.rendered[0], reference) << "block pattern starting " << pattern[0];
        EXPECT_EQ(c.rendered[0], c.rendered[1]);
    }
    // Before the first note's 256 frames and the decimator's settling, silence.
    for (int i = 0; i < 256 + 10; ++i) EXPECT_EQ(reference[static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_GT(reference[266 + 40], 0.0f);
}

TEST(ComponentTiming, NoteOnAtOffsetTenArrivesAt266AfterTheBlockStart) {
    Harness c;
    c.run(512);
    c.events->addNoteOn(10, 64, 1.0f);
    c.events->addNoteOn(10, 65, 0.5f);
    c.events->addNoteOff(20, 64, 0.3f);
    c.run(256);
    c.run(512);
    ASSERT_EQ(c.synth->notes.size(), 3u);
    EXPECT_EQ(c.synth->notes[0].frame, 512u + 266u);
    EXPECT_FLOAT_EQ(c.synth->notes[0].velocity, 1.0f);          // 127
    EXPECT_FLOAT_EQ(c.synth->notes[1].velocity, 63.0f / 127.0f);  // 0.5 x 127 truncated
    EXPECT_FALSE(c.synth->notes[2].on);
    EXPECT_EQ(c.synth->notes[2].frame, 512u + 276u);
}

TEST(ComponentTiming, BlocksWithoutOutputBusKeepTheEngineInStep) {
    Harness c;
    c.run(300, false);
    c.run(300, false);
    c.run(0, false);
    EXPECT_EQ(c.processor->getHostPosition(), 600u);
    c.events->addNoteOn(5, 60, 1.0f);
    c.run(100);
    c.run(1024);
    ASSERT_EQ(c.synth->notes.size(), 1u);
    EXPECT_EQ(c.synth->notes[0].frame, 600u + 5u + 256u);
}

TEST(ComponentTiming, QueuePointsAreTakenAtInternalBlockStarts) {
    Harness c;
    c.performance->calls.clear();
    c.changes->add(kDelayMix, 0, 0.2);
    c.changes->add(kDelayMix, 100, 0.4);
    c.changes->add(kDelayMix, 200, 0.6);
    c.run(256);
    ASSERT_EQ(c.performance->calls.size(), 1u);
    EXPECT_FLOAT_EQ(c.performance->calls[0].value, 0.2f);
    c.run(256);  // the point at 200 was scheduled after the loop; 100 never arrives
    ASSERT_EQ(c.performance->calls.size(), 2u);
    EXPECT_FLOAT_EQ(c.performance->calls[1].value, 0.6f);
    c.run(256);
    EXPECT_EQ(c.performance->calls.size(), 2u);
}

TEST(ComponentTiming, RampsAcrossHostBlocksAreInterpolatedAtBlockStarts) {
    Harness c;
    c.performance->calls.clear();
    // A ramp from 0 at frame 0 to 1 at frame 1000, in one host block of 1000
    // frames: internal blocks start at 0, 256, 512, 768.
    c.changes->add(kDelayMix, 0, 0.0);
    c.changes->add(kDelayMix, 999, 1.0);
    ::testing::internal::CaptureStderr();
    c.run(1000);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(c.performance->calls.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(c.performance->calls[static_cast<size_t>(i)].value, (256.0 * i) / 999.0, 1e-6) << i;
    c.run(256);
    ASSERT_EQ(c.performance->calls.size(), 5u);
    EXPECT_FLOAT_EQ(c.performance->calls[4].value, 1.0f);
}

TEST(ComponentTiming, ManyQueuesStayInsideTheCursorTable) {
    // 300 queues, every one for "Delay" "Mix": the ones past the cursor table
    // still have their last point taken, and nothing is read or written outside it.
    class ManyQueues : public IParameterChanges {
    public:
        ManyQueues() : queues(300) {
            for (size_t i = 0; i < queues.size(); ++i) {
                queues[i] = owned(new ambrel::host::ParamValueQueue(2));
                queues[i]->reset(kDelayMix);
                int32 index = 0;
                queues[i]->addPoint(0, double(i) / 299.0, index);
            }
        }
        int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
        IParamValueQueue* PLUGIN_API getParameterData(int32 i) override {
            return i >= 0 && i < getParameterCount() ? queues[static_cast<size_t>(i)].get() : nullptr;
        }
        IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
        tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        std::vector<IPtr<ambrel::host::ParamValueQueue>> queues;
    } many;
    Harness c;
    float l[256], r[256];
    float* ch[2] = {l, r};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = ch;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 256;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputParameterChanges = &many;
    c.performance->calls.clear();
    EXPECT_EQ(c.processor->process(data), kResultOk);
    data.inputParameterChanges = nullptr;
    EXPECT_EQ(c.processor->process(data), kResultOk);
    ASSERT_FALSE(c.performance->calls.empty());
    EXPECT_FLOAT_EQ(c.performance->calls.back().value, 1.0f);
}

TEST(ComponentTiming, ReactivationKeepsNotesOnTime) {
    // 13230 frames is not a whole number of internal blocks, so the engine is
    // ahead of the host when it is deactivated.
    const auto onsetAfter = [](bool reactivate) {
        Harness c;
        c.synth->stepPerNote = 0.01f;
        for (int i = 0; i < 30; ++i) c.run(441);
        if (reactivate) {
            c.reactivate();
            c.synth->stepPerNote = 0.01f;
        }
        c.rendered[0].clear();
        c.events->addNoteOn(100, 60, 1.0f);
        for (int i = 0; i < 4; ++i) c.run(441);
        const auto& out = c.rendered[0];
        return std::find_if(out.begin(), out.end(), [](float x) { return x != 0.0f; }) - out.begin();
    };
    const auto steady = onsetAfter(false);
    EXPECT_GE(steady, 100 + 256);
    EXPECT_EQ(onsetAfter(true), steady);
}

TEST(ComponentTiming, ContextTimingAndFallbacks) {
    Harness c(44100.0);
    c.run(256);  // no context: the set-up rate, 120 BPM
    EXPECT_DOUBLE_EQ(c.synth->lastContext.sampleRate, 88200.0);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.tempo, 120.0);

    ProcessContext ctx{};
    ctx.sampleRate = 48000.0;
    ctx.tempo = 0.0;  // replaced by 120
    ctx.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kCycleActive;
    ctx.projectTimeMusic = 4.0;
    ctx.cycleStartMusic = 4.0;
    ctx.cycleEndMusic = 8.0;
    c.run(256, true, &ctx);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.sampleRate, 96000.0);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.tempo, 120.0);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.ppqPosition, 4.0);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.ppqPerSample, 120.0 / (60.0 * 48000.0) * 0.5);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.cycleStart, 4.0);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.cycleEnd, 8.0);

    // Stopped: the position runs on from where it was and the cycle is off.
    ctx.state = ProcessContext::kTempoValid;
    ctx.tempo = 90.0;
    ctx.projectTimeMusic = 100.0;
    c.run(256, true, &ctx);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.ppqPosition, 4.0 + 256 * 120.0 / (60.0 * 48000.0));
    EXPECT_DOUBLE_EQ(c.synth->lastContext.tempo, 90.0);
    EXPECT_DOUBLE_EQ(c.synth->lastContext.cycleStart, -1.0);
}

TEST(ComponentState, SetStateWhileActiveReachesTheProcessorsOnTheAudioThread) {
    Harness c;
    c.run(256);
    c.performance->calls.clear();
    auto memory = owned(new MemoryStream());
    ASSERT_EQ(c.processor->getState(memory), kResultOk);
    // Change one value in the stream: "Delay" "Mix" is the 14th performance row.
    c.processor->cache(kPerformanceProcessorId).setFloat(param::delay::mix, 0.5f);
    auto changed = owned(new MemoryStream());
    ASSERT_EQ(c.processor->getState(changed), kResultOk);
    changed->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(c.processor->setState(changed), kResultOk);
    EXPECT_TRUE(c.performance->calls.empty());  // nothing from the main thread
    EXPECT_FLOAT_EQ(c.processor->cache(kPerformanceProcessorId).getFloat(param::delay::mix), 0.5f);
    c.run(256);
    ASSERT_EQ(c.performance->calls.size(), 16u);  // every value of the stream, once
    c.run(256);
    EXPECT_EQ(c.performance->calls.size(), 16u);
}
