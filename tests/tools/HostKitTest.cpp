/*
 * Exercises the VST 3 host classes layer by layer: parameter queues, event list, stereo renderer
 * and module loader. The container tests fill objects to a fixed capacity, then check ordering,
 * refusals and reuse after clear(). The renderer tests run StereoRenderer against a processor that
 * logs each process call, so the assertions look at the log afterwards. The module tests lay out
 * files and bundle folders in a scratch directory and match the error text of loads that have to
 * fail.
 */
#include "vst3host/EventList.h"
#include "vst3host/Module.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/StereoRenderer.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Steinberg;
using namespace Steinberg::Vst;
using ambrel::host::EventList;
using ambrel::host::Module;
using ambrel::host::ParameterChanges;
using ambrel::host::ParamValueQueue;
using ambrel::host::StereoRenderer;

// Copies the points out in index order, so that a test can compare the whole content at once. The
// locals start at -1 so that a getPoint which reports success but writes nothing shows up as {-1,
// -1.0} instead of a plausible point.
std::vector<std::pair<int32, ParamValue>> pointsOf(IParamValueQueue& queue)
{
    std::vector<std::pair<int32, ParamValue>> points;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        int32 offset = -1;
        ParamValue value = -1.0;
        EXPECT_EQ(queue.getPoint(i, offset, value), kResultOk);
        points.emplace_back(offset, value);
    }
    return points;
}

TEST(HostKitQueues, PointsStaySortedAndTheCapacityHolds)
{
    IPtr<ParamValueQueue> queue = owned(new ParamValueQueue(3));
    queue->reset(292);
    int32 index = -1;
    EXPECT_EQ(queue->addPoint(100, 0.5, index), kResultOk);
    EXPECT_EQ(queue->addPoint(10, 0.1, index), kResultOk);
    // Offset 10 was added after 100 but sorts in front of it, so the index handed back is the
    // sorted position, not the order of arrival.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(queue->addPoint(100, 0.7, index), kResultOk); // same offset: replaced
    EXPECT_EQ(index, 1);
    // This third distinct offset fits only because the second point at 100 replaced the first; had
    // it taken a place of its own, the queue would already be full.
    EXPECT_EQ(queue->addPoint(50, 0.3, index), kResultOk);
    EXPECT_EQ(queue->addPoint(200, 0.9, index), kResultFalse); // full
    // The queue is still full here, so kInvalidArgument rather than kResultFalse shows that a
    // negative offset is rejected ahead of the capacity check.
    EXPECT_EQ(queue->addPoint(-1, 0.9, index), kInvalidArgument);
    EXPECT_EQ(queue->getParameterId(), 292u);
    const std::vector<std::pair<int32, ParamValue>> expected{{10, 0.1}, {50, 0.3}, {100, 0.7}};
    EXPECT_EQ(pointsOf(*queue), expected);
    int32 offset = 0;
    ParamValue value = 0;
    // Three points have indices 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(queue->getPoint(3, offset, value), kResultFalse);
    EXPECT_EQ(queue->getPoint(-1, offset, value), kResultFalse);
}

TEST(HostKitQueues, ChangesHandOutOneQueuePerParameterAndAreReusable)
{
    // The first argument caps the number of parameters at two, which 292 and 1089 use up below.
    IPtr<ParameterChanges> changes = ParameterChanges::create(2, 4);
    int32 index = -1;
    IParamValueQueue* cutoff = changes->addParameterData(292, index);
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->addParameterData(292, index), cutoff); // the same queue again
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(changes->add(1089, 0, 0.25));
    EXPECT_EQ(changes->addParameterData(39, index), nullptr); // no third queue
    // add() meets the same limit as addParameterData() but reports it as false, where the other
    // returns null.
    EXPECT_FALSE(changes->add(39, 0, 1.0));
    EXPECT_EQ(changes->getParameterCount(), 2);
    EXPECT_EQ(changes->getParameterData(2), nullptr);
    ASSERT_NE(changes->find(1089), nullptr);
    EXPECT_EQ(pointsOf(*changes->find(1089)), (std::vector<std::pair<int32, ParamValue>>{{0, 0.25}}));

    // After clear() the storage serves new parameters, starting empty.
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    // The lookup by id has to forget old parameters too, not just the count.
    EXPECT_EQ(changes->find(292), nullptr);
    EXPECT_TRUE(changes->add(39, 5, 0.5));
    ASSERT_EQ(changes->getParameterCount(), 1);
    EXPECT_EQ(changes->getParameterData(0)->getParameterId(), 39u);
    // Exactly one point means the queue holds only what was just added, with nothing left from its
    // earlier use.
    EXPECT_EQ(changes->getParameterData(0)->getPointCount(), 1);
}

TEST(HostKitEvents, NotesKeepTheirFieldsAndTheListItsCapacity)
{
    IPtr<EventList> events = EventList::create(2);
    EXPECT_TRUE(events->addNoteOn(10, 60, 0.5f, 3, 7));
    EXPECT_TRUE(events->addNoteOff(20, 60, 0.25f));
    // Note-ons and note-offs share the same two places, so one of each fills the list. The refused
    // event must leave the count at 2.
    EXPECT_FALSE(events->addNoteOn(30, 62, 1.0f));
    ASSERT_EQ(events->getEventCount(), 2);

    Event on{};
    ASSERT_EQ(events->getEvent(0, on), kResultOk);
    EXPECT_EQ(on.type, Event::kNoteOnEvent);
    EXPECT_EQ(on.sampleOffset, 10);
    EXPECT_EQ(on.noteOn.pitch, 60);
    EXPECT_EQ(on.noteOn.channel, 3);
    EXPECT_EQ(on.noteOn.noteId, 7);
    EXPECT_FLOAT_EQ(on.noteOn.velocity, 0.5f);
    Event off{};
    ASSERT_EQ(events->getEvent(1, off), kResultOk);
    EXPECT_EQ(off.type, Event::kNoteOffEvent);
    EXPECT_EQ(off.sampleOffset, 20);
    EXPECT_EQ(off.noteOff.pitch, 60);
    // The note-off was added without a note id; -1 is how VST 3 marks an event that has none.
    EXPECT_EQ(off.noteOff.noteId, -1);
    EXPECT_EQ(events->getEvent(2, off), kResultFalse);

    events->clear();
    EXPECT_EQ(events->getEventCount(), 0);
    // The list was full before clear(), so this add succeeds only if the places were really given
    // back.
    EXPECT_TRUE(events->addNoteOn(0, 64, 1.0f));
}

// An audio processor that records what each process call receives.
class RecordingProcessor final : public IAudioProcessor {
public:
    struct Call {
        int32 frames = 0;
        int32 processMode = -1;
        int32 outputs = -1;
        int32 channels = 0;
        bool hasContext = false;
        ProcessContext context{};
        int32 events = 0;
        int32 parameters = 0;
    };
    std::vector<Call> calls;

    // Logs the call and writes a ramp to the output: sample i is i on the left and -i on the
    // right, so a test can tell the channels apart and see how many samples were written. The
    // context is copied by value, since the pointer is only good during the call. Whenever there
    // is an output bus it needs 32-bit buffers for two channels.
    tresult PLUGIN_API process(ProcessData& data) override
    {
        Call call;
        call.frames = data.numSamples;
        call.processMode = data.processMode;
        call.outputs = data.numOutputs;
        if (data.numOutputs > 0) {
            call.channels = data.outputs[0].numChannels;
            for (int32 i = 0; i < data.numSamples; ++i) {
                data.outputs[0].channelBuffers32[0][i] = static_cast<float>(i);
                data.outputs[0].channelBuffers32[1][i] = -static_cast<float>(i);
            }
        }
        call.hasContext = data.processContext != nullptr;
        if (call.hasContext)
            call.context = *data.processContext;
        // -1 records a missing list and 0 an empty one, so a test can tell the two apart.
        call.events = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : -1;
        call.parameters = data.inputParameterChanges != nullptr ? data.inputParameterChanges->getParameterCount() : -1;
        calls.push_back(call);
        return kResultOk;
    }

    tresult PLUGIN_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        return kResultOk;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection, int32, SpeakerArrangement&) override { return kResultFalse; }
    tresult PLUGIN_API canProcessSampleSize(int32) override { return kResultTrue; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() override { return 0; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        // The out pointer is cleared before refusing, as the COM-style rules of VST 3 expect.
        return kNoInterface;
    }
    // Counting does nothing here: the tests keep the processor on the stack, so a release() must
    // never delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

TEST(HostKitRenderer, EveryCallCarriesAFullContextThatRunsOn)
{
    // The processor is declared before the renderer that refers to it, so it is destroyed after
    // it.
    RecordingProcessor processor;
    const ProcessSetup setup{kOffline, kSample32, 256, 48000.0};
    StereoRenderer renderer(processor, setup);

    renderer.setTransport(120.0, 7.5);
    // Events and parameter changes are queued on the renderer and go out with the next process
    // call, so they must be added before it.
    renderer.events().addNoteOn(0, 60, 1.0f);
    renderer.inputChanges().add(292, 0, 0.4);
    ASSERT_EQ(renderer.process(256), kResultOk);
    ASSERT_EQ(renderer.process(100), kResultOk); // the musical position runs on at 120 BPM
    renderer.setTransport(60.0, 20.0);           // a tempo map moving the transport
    // A call with no frames is still sent and carries the new transport, which makes it the third
    // logged call.
    ASSERT_EQ(renderer.process(0), kResultOk);
    EXPECT_EQ(renderer.process(257), kInvalidArgument); // over the block size: not sent
    EXPECT_EQ(renderer.process(-1), kInvalidArgument);

    // Five calls were made, but the ones with 257 and -1 frames were refused before reaching the
    // processor.
    ASSERT_EQ(processor.calls.size(), 3u);
    const auto& first = processor.calls[0];
    EXPECT_EQ(first.frames, 256);
    EXPECT_EQ(first.processMode, kOffline);
    EXPECT_EQ(first.outputs, 1);
    EXPECT_EQ(first.channels, 2);
    EXPECT_EQ(first.events, 1);
    EXPECT_EQ(first.parameters, 1);
    ASSERT_TRUE(first.hasContext);
    const ProcessContext& c0 = first.context;
    EXPECT_EQ(c0.state, ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                            ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                            ProcessContext::kContTimeValid | ProcessContext::kSystemTimeValid);
    EXPECT_DOUBLE_EQ(c0.sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ(c0.tempo, 120.0);
    EXPECT_EQ(c0.timeSigNumerator, 4);
    EXPECT_EQ(c0.timeSigDenominator, 4);
    EXPECT_EQ(c0.projectTimeSamples, 0);
    EXPECT_EQ(c0.continousTimeSamples, 0);
    EXPECT_DOUBLE_EQ(c0.projectTimeMusic, 7.5);
    // In 4/4 a bar lasts four quarters, so position 7.5 lies in the bar that began at quarter 4.
    EXPECT_DOUBLE_EQ(c0.barPositionMusic, 4.0);
    EXPECT_GT(c0.systemTime, 0);

    // Inputs are consumed by one call; positions advance.
    const auto& second = processor.calls[1];
    EXPECT_EQ(second.events, 0);
    EXPECT_EQ(second.parameters, 0);
    EXPECT_EQ(second.context.projectTimeSamples, 256);
    EXPECT_EQ(second.context.continousTimeSamples, 256);
    // 120 BPM is two quarters a second, so 256 frames at 48000 Hz add about 0.0107 quarters: still
    // the same bar.
    EXPECT_DOUBLE_EQ(second.context.projectTimeMusic, 7.5 + 256 * 2.0 / 48000.0);
    EXPECT_DOUBLE_EQ(second.context.barPositionMusic, 4.0);
    // Equality is allowed, because two clock readings this close together may be the same.
    EXPECT_GE(second.context.systemTime, c0.systemTime);

    const auto& third = processor.calls[2];
    // 256 + 100 + 0 frames. setTransport() moved the musical position to 20 but left the sample
    // position running on.
    EXPECT_EQ(third.context.projectTimeSamples, 356);
    EXPECT_DOUBLE_EQ(third.context.tempo, 60.0);
    EXPECT_DOUBLE_EQ(third.context.projectTimeMusic, 20.0);
    // Quarter 20 is five whole bars in, so the bar starts exactly there.
    EXPECT_DOUBLE_EQ(third.context.barPositionMusic, 20.0);
    EXPECT_EQ(renderer.position(), 356);

    // The output of the last sized call is what the plug-in wrote.
    ASSERT_EQ(renderer.process(3), kResultOk);
    // Three samples, not 256: left() and right() span the length of the last call rather than the
    // full block.
    EXPECT_EQ(std::vector<float>(renderer.left().begin(), renderer.left().end()), (std::vector<float>{0, 1, 2}));
    // The first right-hand sample is -0.0f, which compares equal to 0.
    EXPECT_EQ(std::vector<float>(renderer.right().begin(), renderer.right().end()), (std::vector<float>{0, -1, -2}));
    EXPECT_GE(renderer.processCpuSeconds(), 0.0);
}

TEST(HostKitRenderer, ContextAndOutputCanBeLeftOut)
{
    RecordingProcessor processor;
    // Realtime mode here and offline mode in the test above show together that the mode comes from
    // the setup.
    StereoRenderer renderer(processor, ProcessSetup{kRealtime, kSample32, 64, 44100.0});
    renderer.setContextEnabled(false);
    renderer.setOutputEnabled(false);
    ASSERT_EQ(renderer.process(64), kResultOk);
    ASSERT_EQ(processor.calls.size(), 1u);
    EXPECT_FALSE(processor.calls[0].hasContext);
    // With no output bus the processor skips its ramp, so the call must work without output
    // buffers.
    EXPECT_EQ(processor.calls[0].outputs, 0);
    EXPECT_EQ(processor.calls[0].processMode, kRealtime);
}

// A scratch folder removed after each test.
class HostKitModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "ambrel-host-kit-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // mkdtemp has replaced the X's in place by now, so pattern is the name of the created
        // folder.
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Loads something that has to fail and hands back the message for the caller to match. It also
    // checks, for each caller, that the message is a single line.
    std::string loadError(const fs::path& path)
    {
        std::string error;
        const std::shared_ptr<Module> module = Module::load(path, error);
        EXPECT_EQ(module, nullptr) << path;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        return error;
    }

    fs::path dir;
};

TEST_F(HostKitModule, LoadErrorsSayWhatIsWrong)
{
    fs::create_directories(dir / "plain");
    // A correctly laid out bundle folder that lacks only the library itself.
    fs::create_directories(dir / "Empty.vst3" / "Contents" / "x86_64-linux");
    std::ofstream(dir / "notes.txt") << "not a library\n";

    struct Case {
        fs::path path;
        const char* reason;
    };
    // The first four cases fail on what is at the path: nothing, a folder with the wrong kind of
    // name, a bundle without its library, and a file that is no library. The last three are
    // fixture libraries that fail in the module entry, the factory export and the factory call.
    // Reasons are matched as substrings, so a message may also carry the path.
    const std::vector<Case> cases{
        {dir / "missing.vst3", "no such file or directory"},
        {dir / "plain", "expected a folder named NAME.vst3"},
        {dir / "Empty.vst3", "no Contents/x86_64-linux/Empty.so"},
        {dir / "notes.txt", "cannot load"},
        {AMBREL_FIXTURE_ENTRY_FAILS, "ModuleEntry failed"},
        {AMBREL_FIXTURE_NO_FACTORY, "does not export GetPluginFactory"},
        {AMBREL_FIXTURE_NULL_FACTORY, "GetPluginFactory returned no factory"},
    };
    for (const Case& c : cases) {
        const std::string error = loadError(c.path);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
}

TEST_F(HostKitModule, ABundleFolderLeadsToItsLibrary)
{
    // A bundle whose library is the fixture without a factory: getting that far
    // shows the folder was resolved, with or without a trailing slash.
    const fs::path bundle = dir / "Fixture Synth.vst3";
    // The library has to repeat the folder's name without the extension; the space in it checks
    // that names are not split.
    fs::create_directories(bundle / "Contents" / "x86_64-linux");
    fs::copy_file(AMBREL_FIXTURE_NULL_FACTORY, bundle / "Contents" / "x86_64-linux" / "Fixture Synth.so");

    std::string error;
    // A path ending in a slash has an empty filename() in std::filesystem, so the bundle's name
    // cannot simply be read from the last component.
    const fs::path library = Module::libraryPathFor(bundle.string() + "/", error);
    EXPECT_EQ(library, bundle / "Contents" / "x86_64-linux" / "Fixture Synth.so") << error;
    // Here the folder is given without the slash. The message has to come from the factory step
    // and name the library inside, not just the folder.
    const std::string reason = loadError(bundle);
    EXPECT_NE(reason.find("returned no factory"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Fixture Synth.so"), std::string::npos) << reason;
}

} // namespace
