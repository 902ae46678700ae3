// What hosts and host-side validators do to an instrument component: bus
// negotiation, sample sizes, degenerate process calls, every block size at
// every rate, lifecycle orders, state round trips and the caller's FPU mode.
// The engine may render silence today; the checks hold for any signal.

#include "ComponentHarness.h"

#include "params/ParamTables.h"

#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>
#include <xmmintrin.h>

namespace Steinberg::Vst::AmbrelSynth::testing {
namespace {

// Automation queues carry normalized values from 0 to 1, whatever the plain range is. The three
// filter types are therefore addressed in these tests as 0, 0.5 and 1.0, not as 0, 1 and 2.
constexpr ParamID kCutoffTag = param::vcf::cutoff.tag;  // "VCF" "Cutoff", float 0..1
constexpr ParamID kFilterTypeTag = param::vcf::type.tag;  // "VCF" "Type", int 0..2
constexpr ParamID kDelayMixTag = param::delay::mix.tag;  // "Delay" "Mix", float 0..1
// Size of a complete saved state. The state tests find the end marker at kStateBytes - 4 and cut
// the stream at every shorter length, so a change to the state layout has to be matched here.
constexpr size_t kStateBytes = 1600;

// Builds the value from the highest byte down, so the result does not depend on the byte order of
// the machine: 78 56 34 12 gives 0x12345678. The cast to uint8_t keeps a negative char from
// sign-extending over the higher bits. The index is unchecked, so at + 4 must not exceed the size;
// callers assert the size first.
int32 readInt32LE(const std::vector<char>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return std::bit_cast<int32>(v);
}

// ---------------------------------------------------------------------------
// Buses and sample sizes

TEST(ConformanceBuses, InitializeCreatesOneStereoOutputAndOneEventInput) {
    // The harness has initialized the component but not activated it, which is the state in which
    // a host asks about buses.
    ComponentHarness h;
    Processor& c = h.component();
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 0);

    BusInfo out{};
    ASSERT_EQ(c.getBusInfo(kAudio, kOutput, 0, out), kResultOk);
    EXPECT_EQ(out.channelCount, 2);
    EXPECT_EQ(out.busType, kMain);
    EXPECT_TRUE(out.flags & BusInfo::kDefaultActive);
    BusInfo events{};
    ASSERT_EQ(c.getBusInfo(kEvent, kInput, 0, events), kResultOk);
    EXPECT_EQ(events.channelCount, 1);
    EXPECT_EQ(events.busType, kMain);

    // Hosts activate the buses they use before activating the component.
    EXPECT_EQ(c.activateBus(kAudio, kOutput, 0, true), kResultOk);
    EXPECT_EQ(c.activateBus(kEvent, kInput, 0, true), kResultOk);
    // Index 1 is one past the single output bus, so this checks the range test on the index.
    EXPECT_NE(c.activateBus(kAudio, kOutput, 1, true), kResultOk);

    // Starts at 0, the empty arrangement, so a call that reports success without filling in the
    // result fails the comparison with stereo.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(c.getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_NE(c.getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_NE(c.getBusArrangement(kOutput, 1, arr), kResultOk);

    EXPECT_EQ(c.getLatencySamples(), 0u);
    EXPECT_EQ(c.getTailSamples(), 0u);
}

// The counts are kept apart from the vectors so that a case can contradict itself, such as a count
// of 1 with a null pointer, or a negative count.
struct ArrangementCase {
    const char* name;
    std::vector<SpeakerArrangement> inputs;
    int32 numIns;
    std::vector<SpeakerArrangement> outputs;
    int32 numOuts;
    bool nullOutputs = false;
};

TEST(ConformanceBuses, EveryArrangementButNoInputsAndOneStereoOutputIsRefused) {
    using namespace SpeakerArr;
    const ArrangementCase cases[] = {
        {"mono output", {}, 0, {kMono}, 1},
        {"5.1 output", {}, 0, {k51}, 1},
        {"empty output", {}, 0, {kEmpty}, 1},
        {"stereo plus centre", {}, 0, {kStereo | kSpeakerC}, 1},
        {"two stereo outputs", {}, 0, {kStereo, kStereo}, 2},
        {"stereo input and output", {kStereo}, 1, {kStereo}, 1},
        {"mono input and stereo output", {kMono}, 1, {kStereo}, 1},
        {"input only", {kStereo}, 1, {}, 0},
        {"nothing", {}, 0, {}, 0},
        {"null outputs with count 1", {}, 0, {}, 1, true},
        {"null inputs with count 1", {}, 1, {kStereo}, 1},
        {"negative input count", {}, -1, {kStereo}, 1},
        {"negative output count", {}, 0, {kStereo}, -1},
    };
    // One component takes all the requests in turn. The arrangement is read back after each one,
    // so a request that leaks through is reported under its own case name.
    ComponentHarness h;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // setBusArrangements takes pointers to non-const, while the case table is const, so it
        // gets copies.
        auto ins = tc.inputs;
        auto outs = tc.outputs;
        // data() of an empty vector may or may not be null, so null is passed explicitly.
        SpeakerArrangement* inPtr = ins.empty() ? nullptr : ins.data();
        SpeakerArrangement* outPtr = outs.empty() || tc.nullOutputs ? nullptr : outs.data();
        // After a refusal a host asks for the current arrangement to learn what the component
        // offers instead. That is why the bus must still report stereo below.
        EXPECT_EQ(h.component().setBusArrangements(inPtr, tc.numIns, outPtr, tc.numOuts), kResultFalse);
        SpeakerArrangement arr = 0;
        ASSERT_EQ(h.component().getBusArrangement(kOutput, 0, arr), kResultOk);
        EXPECT_EQ(arr, SpeakerArr::kStereo) << "a refused request changed the output bus";
    }
}

TEST(ConformanceBuses, StereoIsAcceptedAndReportedBack) {
    ComponentHarness h;
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_EQ(h.component().setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(h.component().getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    // Accepted again after a refusal.
    SpeakerArrangement mono = SpeakerArr::kMono;
    // The refusal in between shows that a rejected request leaves nothing behind that would block
    // the next valid one.
    EXPECT_EQ(h.component().setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(h.component().setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
}

TEST(ConformanceBuses, OnlyThirtyTwoBitSamplesAreProcessed) {
    ComponentHarness h;
    EXPECT_EQ(h.component().canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(h.component().canProcessSampleSize(kSample64), kResultFalse);
    // The two set-ups differ in sample size alone, so the refusal can be put down to that field,
    // and the second call shows that a refused set-up does not stop a valid one.
    ProcessSetup setup64{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(h.component().setupProcessing(setup64), kResultOk);
    ProcessSetup setup32{kRealtime, kSample32, 512, 48000.0};
    EXPECT_EQ(h.component().setupProcessing(setup32), kResultOk);
}

// ---------------------------------------------------------------------------
// Degenerate process calls

// Host-owned output channels with guard zones on both sides. Every float starts
// as a NaN with a recognisable payload, so any write is visible bit for bit.
// The channel pointer array runs on past numChannels into decoy channels, so a
// component that writes more channels than the host passed is caught too.
class GuardedBus {
public:
    // Floats before and after the frames of each channel. A stray write is noticed only if it
    // lands within this distance.
    static constexpr int32 kGuard = 64;
    // Two decoys are enough for a component that assumes stereo: on a bus with 0 channels, both
    // pointers it would use lead to decoys.
    static constexpr int32 kDecoys = 2;
    // Being a NaN, the pattern also fails the finite check in samplesAreClean, so a frame the
    // component forgot to write cannot pass as audio.
    static constexpr uint32_t kSentinel = 0x7FA5A5A5u;

    // The bus points into this object's own vectors, so they must not be resized afterwards, and a
    // copy of the object would still point at the original's buffers. A channelCount of 0 is valid
    // and leaves just the decoys.
    GuardedBus(int32 channelCount, int32 frameCount)
        : frames(frameCount), storage(static_cast<size_t>(channelCount + kDecoys)),
          pointers(static_cast<size_t>(channelCount + kDecoys)) {
        for (size_t c = 0; c < storage.size(); ++c) {
            // With 300 frames a channel takes 428 floats: frame 0 sits at index 64, and the rear
            // guard starts at index 364.
            storage[c].assign(static_cast<size_t>(kGuard + frames + kGuard), std::bit_cast<float>(kSentinel));
            pointers[c] = storage[c].data() + kGuard;
        }
        bus.numChannels = channelCount;
        bus.silenceFlags = 0;
        bus.channelBuffers32 = pointers.data();
    }

    // Compares bits, because a NaN is unequal to everything, itself included, and a float
    // comparison would never match.
    static bool isSentinel(float x) { return std::bit_cast<uint32_t>(x) == kSentinel; }

    // Nothing written before or after any channel, nor into the decoys.
    ::testing::AssertionResult guardsIntact() const {
        // Walks the storage rather than the pointer array, so the check still works when a test
        // has set a channel pointer or channelBuffers32 to null. The frame in the message counts
        // from the first real frame: the front guard starts at -64, the rear guard at the frame
        // count.
        for (size_t c = 0; c < storage.size(); ++c) {
            const bool decoy = c >= static_cast<size_t>(bus.numChannels);
            for (int32 i = 0; i < kGuard + frames + kGuard; ++i) {
                const bool guard = i < kGuard || i >= kGuard + frames;
                if ((decoy || guard) && !isSentinel(storage[c][static_cast<size_t>(i)]))
                    return ::testing::AssertionFailure()
                           << "write into " << (decoy ? "a channel beyond numChannels" : "a guard zone")
                           << ": channel " << c << ", frame " << (i - kGuard);
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult untouched() const {
        // Covers just the frames of the channels the host passed and leaves the surroundings to
        // guardsIntact, so a test for no writes at all needs both. With 0 channels it succeeds
        // trivially.
        for (int32 c = 0; c < bus.numChannels; ++c)
            for (int32 i = 0; i < frames; ++i)
                if (!isSentinel(pointers[static_cast<size_t>(c)][i]))
                    return ::testing::AssertionFailure() << "channel " << c << " frame " << i << " was written";
        return ::testing::AssertionSuccess();
    }

    // A channel the host passed either carries a silence flag or holds valid samples.
    ::testing::AssertionResult channelValid(int32 c) const {
        // Bit c of the flags stands for channel c. A flagged channel is accepted without looking
        // at its samples, and since the flags start at 0, the component has to set the bit itself.
        if (bus.silenceFlags & (uint64{1} << c)) return ::testing::AssertionSuccess();
        return samplesAreClean(pointers[static_cast<size_t>(c)], frames) << " (channel " << c << ")";
    }

    int32 frames;
    AudioBusBuffers bus{};

private:
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

// The zeroed struct leaves events, parameter changes and context null, and callers add what they
// need. numOutputs and outputs are passed separately so that they can disagree.
ProcessData hostData(int32 frames, AudioBusBuffers* outputs, int32 numOutputs) {
    ProcessData d{};
    d.processMode = kRealtime;
    d.symbolicSampleSize = kSample32;
    d.numSamples = frames;
    d.numOutputs = numOutputs;
    d.outputs = outputs;
    return d;
}

// After an odd call the component must still render normally.
void expectStillRenders(ComponentHarness& h) {
    // The component must be started. The position is compared with its value on entry, since
    // callers have run different numbers of frames. A failing ASSERT here ends this helper but not
    // the calling test.
    auto events = makeEventList();
    events->addNoteOn(0, 64, 1.0f);
    const uint64 before = h.component().getHostPosition();
    ASSERT_EQ(h.process(512, events), kResultOk);
    EXPECT_EQ(h.component().getHostPosition(), before + 512);
    EXPECT_TRUE(h.outputIsClean(512));
}

TEST(ConformanceProcess, ZeroFramesWritesNothingAndKeepsThePosition) {
    ComponentHarness h;
    ASSERT_TRUE(h.start());
    // Moves the position off 0 and off an internal block boundary, so a zero-frame call that
    // resets or rounds it would be noticed.
    ASSERT_EQ(h.process(100), kResultOk);
    // The buffer has 64 frames although the call announces none, so there is room for a wrong
    // write to show.
    GuardedBus out(2, 64);
    ProcessData d = hostData(0, &out.bus, 1);
    EXPECT_EQ(h.component().process(d), kResultOk);
    EXPECT_TRUE(out.untouched());
    EXPECT_TRUE(out.guardsIntact());
    EXPECT_EQ(h.component().getHostPosition(), 100u);
    expectStillRenders(h);
}

TEST(ConformanceProcess, SilenceFlagsOnlyHostBlocksMadeOfSilenceOnly) {
    // Host blocks of 100 frames against internal blocks of 256: a block is
    // flagged only while every frame in it comes from an internal block that
    // came out as +0, and it holds +0 all the same. A note ends the flags at
    // once; the default patch's delay echoes it for far longer than this.
    ComponentHarness h;
    ASSERT_TRUE(h.start());
    for (int b = 0; b < 6; ++b) {
        ASSERT_EQ(h.process(100), kResultOk);
        // 3 is bits 0 and 1, the flags of the left and right channels.
        EXPECT_EQ(h.silenceFlags(), 3u) << "block " << b;
        // Combining the bits also rejects -0, whose sign bit is set although it compares equal to
        // 0.
        for (int i = 0; i < 100; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(h.left()[i]) | std::bit_cast<uint32_t>(h.right()[i]), 0u);
    }
    auto events = makeEventList();
    // Six blocks have run, so offset 50 is stream frame 650 and the note sounds from frame 906.
    events->addNoteOn(50, 60, 1.0f);
    ASSERT_EQ(h.process(100, events), kResultOk);
    // The note sounds 256 frames after its host position, in the internal
    // block that starts at frame 768 (host block 7 and on). Until then the
    // blocks are still silent.
    EXPECT_EQ(h.silenceFlags(), 3u);
    bool cleared = false;
    // The first pass covers frames 700 to 799 and already reaches into the internal block at 768,
    // so the flags can clear before frame 906 itself is played. Ten passes run to frame 1699, well
    // beyond it.
    for (int b = 0; b < 10 && !cleared; ++b) {
        ASSERT_EQ(h.process(100), kResultOk);
        cleared = h.silenceFlags() == 0;
    }
    EXPECT_TRUE(cleared);
    // These 5000 frames last about 104 ms at the harness default of 48 kHz. No note-off is sent.
    for (int b = 0; b < 50; ++b) {
        ASSERT_EQ(h.process(100), kResultOk);
        EXPECT_EQ(h.silenceFlags(), 0u) << "block " << b;
    }
}

TEST(ConformanceProcess, MissingOutputsAreToleratedAndTheStreamRunsOn) {
    struct Case {
        const char* name;
        int32 numOutputs;
        bool outputsNull;
        bool channelsNull;
        int32 channels;
    };
    const Case cases[] = {
        {"no output bus", 0, true, false, 2},
        {"output count 0 with a bus pointer", 0, false, false, 2},
        {"output count 1 but null outputs", 1, true, false, 2},
        {"null channelBuffers32", 1, false, true, 2},
        {"bus with 0 channels", 1, false, false, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ComponentHarness h;
        ASSERT_TRUE(h.start());
        // In sequence these end at stream frames 1, 301 and 1301, so the calls stop at different
        // places within the internal blocks of 256.
        for (int32 frames : {1, 300, 1000}) {
            GuardedBus out(tc.channels, frames);
            if (tc.channelsNull) out.bus.channelBuffers32 = nullptr;
            ProcessData d = hostData(frames, tc.outputsNull ? nullptr : &out.bus, tc.numOutputs);
            auto events = makeEventList();
            events->addNoteOn(0, 60, 0.5f);
            // ProcessData holds a plain pointer and does not own the list, so events has to
            // outlive the process call.
            d.inputEvents = events;
            const uint64 before = h.component().getHostPosition();
            EXPECT_EQ(h.component().process(d), kResultOk);
            // Time must advance even when there is nowhere to write, or later events would land at
            // the wrong place in the stream.
            EXPECT_EQ(h.component().getHostPosition(), before + static_cast<uint64>(frames));
            // On the bus with 0 channels both stored channels count as decoys, so this check alone
            // covers any write.
            EXPECT_TRUE(out.guardsIntact());
            if (tc.numOutputs == 0 || tc.outputsNull) {
                EXPECT_TRUE(out.untouched());
            }
        }
        expectStillRenders(h);
    }
}

TEST(ConformanceProcess, OtherChannelCountsAreWrittenOnlyInsideTheirBuffers) {
    struct Case {
        const char* name;
        int32 channels;
        int32 nullChannel;  // index of a channel pointer the host left null, or -1
    };
    const Case cases[] = {
        {"mono bus", 1, -1},
        {"stereo bus, right channel null", 2, 1},
        {"stereo bus, left channel null", 2, 0},
        {"three channels", 3, -1},
        {"three channels, middle null", 3, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ComponentHarness h;
        ASSERT_TRUE(h.start());
        // 1, then 300 and 1000 frames: single frames, a split internal block and several renders.
        for (int32 frames : {1, 300, 1000}) {
            SCOPED_TRACE(frames);
            GuardedBus out(tc.channels, frames);
            // Saves the real pointers before one is replaced by null. The entry is put back after
            // the call because GuardedBus reads the same array in its checks.
            std::vector<float*> pointers(out.bus.channelBuffers32, out.bus.channelBuffers32 + tc.channels);
            if (tc.nullChannel >= 0) out.bus.channelBuffers32[tc.nullChannel] = nullptr;
            ProcessData d = hostData(frames, &out.bus, 1);
            auto events = makeEventList();
            events->addNoteOn(0, 60, 1.0f);
            d.inputEvents = events;
            EXPECT_EQ(h.component().process(d), kResultOk);
            if (tc.nullChannel >= 0) out.bus.channelBuffers32[tc.nullChannel] = pointers[static_cast<size_t>(tc.nullChannel)];
            EXPECT_TRUE(out.guardsIntact());
            // A channel the component neither wrote nor flagged silent still holds NaN and fails
            // here. That applies to the third channel too, although the signal is stereo.
            for (int32 c = 0; c < tc.channels; ++c) {
                if (c != tc.nullChannel) {
                    EXPECT_TRUE(out.channelValid(c));
                }
            }
        }
        expectStillRenders(h);
    }
}

TEST(ConformanceProcess, ParameterFlushWithoutAudioReachesTheCachesAtTheNextRender) {
    // find is dereferenced without a check, so the ids must exist in the table that is searched.
    // Cutoff and type are looked up in the synthesis table and mix in the performance table,
    // matching the two caches read at the end.
    const ParamInfo& cutoff = *polySynthInfo().find(param::vcf::cutoff.moduleId, param::vcf::cutoff.paramId);
    const ParamInfo& type = *polySynthInfo().find(param::vcf::type.moduleId, param::vcf::type.paramId);
    const ParamInfo& mix = *performanceInfo().find(param::delay::mix.moduleId, param::delay::mix.paramId);
    ComponentHarness h;
    ASSERT_TRUE(h.start());
    ASSERT_EQ(h.process(100), kResultOk);

    auto changes = makeParameterChanges();
    changes->add(kCutoffTag, 0, 0.25);
    changes->add(kFilterTypeTag, 0, 1.0);
    changes->add(kDelayMixTag, 0, 0.1);
    changes->add(kDelayMixTag, 0, 0.75);  // the last point of a queue wins
    // Zero frames and no outputs is how a VST3 host delivers parameter changes without asking for
    // audio.
    ProcessData flush = hostData(0, nullptr, 0);
    flush.inputParameterChanges = changes;
    EXPECT_EQ(h.component().process(flush), kResultOk);
    EXPECT_EQ(h.component().getHostPosition(), 100u);

    // Runs the stream from frame 100 to 356, across the boundary at 256, so the engine has to
    // render a new internal block and pick up the flushed values.
    ASSERT_EQ(h.process(256), kResultOk);
    EXPECT_TRUE(h.outputIsClean(256));
    // Exact float equality is intended: the expected value comes from the table's own conversion
    // of the same normalized input.
    EXPECT_EQ(h.component().cache(kSynthesisProcessorId).getFloat(param::vcf::cutoff), cutoff.toPlainFloat(0.25));
    EXPECT_EQ(h.component().cache(kSynthesisProcessorId).getInt(param::vcf::type), type.toPlainInt(1.0));
    EXPECT_EQ(h.component().cache(kPerformanceProcessorId).getFloat(param::delay::mix), mix.toPlainFloat(0.75));
}

// ---------------------------------------------------------------------------
// Every block size at every host rate

// (block size, host rate, rate given by the process context or only by the set-up)
class ConformanceRender : public ::testing::TestWithParam<std::tuple<int32, double, bool>> {};

TEST_P(ConformanceRender, EveryBlockIsCleanAndTheStreamStaysInStep) {
    const auto [blockSize, sampleRate, withContext] = GetParam();
    ComponentHarness h;
    // The block size is also announced as the maximum, so every call uses the full size the
    // component was prepared for.
    ASSERT_TRUE(h.start(sampleRate, blockSize));

    // At least five internal blocks and at least three host blocks.
    const int32 blocks = std::max(3, (5 * Processor::kBlockFrames + blockSize - 1) / blockSize);
    // Both lists are made once and cleared for each block, since up to 1280 blocks run when the
    // block size is 1.
    auto events = makeEventList();
    auto changes = makeParameterChanges();
    ProcessContext context = playingContext(sampleRate);
    uint64 position = 0;
    for (int32 b = 0; b < blocks; ++b) {
        SCOPED_TRACE(b);
        events->clear();
        changes->clear();
        // Pitches stay between 36 and 95, or 99 with the added 4, inside the MIDI range. As 7 and
        // 60 share no factor, 60 blocks pass before a pitch repeats.
        const int16 pitch = static_cast<int16>(36 + (b * 7) % 60);
        events->addNoteOn(0, pitch, 0.9f);
        // Placed on the last frame of the block. With a block size of 1 this is offset 0 again, so
        // both notes start together.
        events->addNoteOn(blockSize - 1, static_cast<int16>(pitch + 4), 0.6f);
        // Odd blocks alone send a note-off, and just for the first note, so held notes pile up
        // while the stream runs.
        if (b % 2) events->addNoteOff(blockSize / 2, pitch);
        // A cutoff ramp over the whole host block, alternating in direction.
        changes->add(kCutoffTag, 0, b % 2 ? 1.0 : 0.0);
        // An even block ends at 1.0 where the next odd one begins, and the reverse, so the ramps
        // join without a jump.
        changes->add(kCutoffTag, blockSize - 1, b % 2 ? 0.0 : 1.0);
        // Cycles through 0, 0.5 and 1.0, switching the filter type in the middle of a block.
        changes->add(kFilterTypeTag, blockSize / 2, (b % 3) / 2.0);
        // Musical time counts quarter notes, and 120 BPM gives two per second: at 48 kHz, frame
        // 48000 is 2.0.
        context.projectTimeMusic = static_cast<double>(position) * 2.0 / sampleRate;
        ASSERT_EQ(h.process(blockSize, events, changes, withContext ? &context : nullptr), kResultOk);
        ASSERT_TRUE(h.outputIsClean(blockSize));
        position += static_cast<uint64>(blockSize);
    }
    EXPECT_EQ(h.component().getHostPosition(), position);
    // The engine renders whole internal blocks. Three host blocks of 1000 frames put the host at
    // 3000 and the engine at 3072, which is 12 times 256.
    EXPECT_EQ(h.component().getEnginePosition() % Processor::kBlockFrames, 0u);
    // The engine is never more than one internal block ahead of the host.
    EXPECT_GE(h.component().getEnginePosition(), position);
    EXPECT_LT(h.component().getEnginePosition(), position + Processor::kBlockFrames);
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndRates, ConformanceRender,
                         ::testing::Combine(::testing::Values(1, 2, 3, 64, 127, 256, 1000, 4096, 8192),
                                            ::testing::Values(22050.0, 44100.0, 48000.0, 96000.0, 192000.0,
                                                              384000.0, 1234.5678, 1234567.8),
                                            ::testing::Bool()),
                         [](const auto& test) {
                             // std::to_string writes six decimals, as in 44100.000000, and test
                             // names may not contain a dot. The result reads like
                             // block64_rate44100_000000_context.
                             std::string rate = std::to_string(std::get<1>(test.param));
                             for (char& ch : rate)
                                 if (ch == '.') ch = '_';
                             return "block" + std::to_string(std::get<0>(test.param)) + "_rate" + rate +
                                    (std::get<2>(test.param) ? "_context" : "_setup");
                         });

// ---------------------------------------------------------------------------
// Lifecycle orders

// One letter per host call: I initialize, T terminate, S setupProcessing,
// A setActive(true), a setActive(false), P setProcessing(true),
// p setProcessing(false), X process 300 frames.
void runLifecycle(const std::string& script) {
    // Uses the component directly, because the harness initializes and terminates on its own and
    // could not play these orders. The host is declared first so that it outlives the component.
    HostApplication host;  // not reference counted
    // Starts with one reference, which the release at the end gives up.
    auto* c = new Processor();
    uint64 processed = 0;
    double rate = 44100.0;
    std::vector<float> l(300), r(300);
    float* channels[2] = {l.data(), r.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    for (size_t i = 0; i < script.size(); ++i) {
        const char op = script[i];
        if (op == ' ') continue;
        // Shows the script up to and including the current step, so a failure names the exact call
        // among repeated letters.
        SCOPED_TRACE(script.substr(0, i + 1));
        switch (op) {
            case 'I':
                ASSERT_EQ(c->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
                EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
                EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
                break;
            case 'T': EXPECT_EQ(c->terminate(), kResultOk); break;
            case 'S': {
                // Each set-up switches the rate, the first one to 96000, so a second S in a script
                // is a real change of rate.
                rate = rate == 44100.0 ? 96000.0 : 44100.0;
                ProcessSetup setup{kRealtime, kSample32, 1024, rate};
                EXPECT_EQ(c->setupProcessing(setup), kResultOk);
                break;
            }
            case 'A': EXPECT_EQ(c->setActive(true), kResultOk); break;
            case 'a': EXPECT_EQ(c->setActive(false), kResultOk); break;
            case 'P': EXPECT_EQ(c->setProcessing(true), kResultOk); break;
            case 'p': EXPECT_EQ(c->setProcessing(false), kResultOk); break;
            case 'X': {
                auto events = makeEventList();
                events->addNoteOn(10, 69, 1.0f);
                ProcessData d = hostData(300, &bus, 1);
                d.inputEvents = events;
                // Refilled before each call, so samples left by an earlier X cannot pass for new
                // output and unwritten frames fail as NaN.
                std::fill(l.begin(), l.end(), std::bit_cast<float>(GuardedBus::kSentinel));
                std::fill(r.begin(), r.end(), std::bit_cast<float>(GuardedBus::kSentinel));
                EXPECT_EQ(c->process(d), kResultOk);
                // Not reset by any step. The host position is therefore expected to survive
                // deactivation, a new rate and even terminate followed by initialize: the second X
                // of such a script must report 600.
                processed += 300;
                EXPECT_EQ(c->getHostPosition(), processed) << "process did not run";
                EXPECT_TRUE(samplesAreClean(l.data(), 300));
                EXPECT_TRUE(samplesAreClean(r.data(), 300));
                break;
            }
            default: FAIL() << "unknown step " << op;
        }
    }
    c->release();
}

TEST(ConformanceLifecycle, ValidCallOrdersKeepTheComponentWorking) {
    const char* scripts[] = {
        "I S A P X p a T",                    // the usual order
        "I S A P X X p a A P X p a T",        // reactivated; positions survive
        "I S A A P X p a T",                  // activated twice
        "I a S A P X p a T",                  // deactivated without activation
        "I S A P X p a a T",                  // deactivated twice
        "I S A X a T",                        // a host that never calls setProcessing
        "I S A P p P X p a T",                // processing toggled before the first block
        "I S A P X p a S A P X p a T",        // a new rate between activations
        "I A P X p a T",                      // no processing set-up at all
        "I S A P X p a T I S A P X p a T",    // initialized again after terminate
        "I T I T I S A P X p a T",            // bare initialize / terminate cycles
    };
    for (const char* script : scripts) runLifecycle(script);
}

// ---------------------------------------------------------------------------
// State

TEST(ConformanceState, DefaultStateRoundTripsByteForByte) {
    ComponentHarness h;
    const std::vector<char> first = h.state();
    // Has to stop the test on failure, because the two marker reads below index the bytes
    // unchecked.
    ASSERT_EQ(first.size(), kStateBytes);
    EXPECT_EQ(readInt32LE(first, 0), Processor::kStateHeader);
    EXPECT_EQ(readInt32LE(first, kStateBytes - 4), Processor::kStateEnd);
    ASSERT_EQ(h.setState(first), kResultOk);
    EXPECT_EQ(h.state(), first);

    EXPECT_EQ(h.component().getState(nullptr), kResultFalse);
    EXPECT_EQ(h.component().setState(nullptr), kResultFalse);
}

TEST(ConformanceState, AutomatedValuesRoundTripIntoAnotherInstanceActiveOrNot) {
    ComponentHarness source;
    const std::vector<char> defaults = source.state();
    ASSERT_TRUE(source.start());
    auto changes = makeParameterChanges();
    changes->add(kCutoffTag, 0, 0.3);
    changes->add(kFilterTypeTag, 0, 0.5);
    // One third has no exact binary form, so a conversion that loses bits between saving and
    // loading would show up as a byte difference.
    changes->add(kDelayMixTag, 0, 1.0 / 3.0);
    // A full internal block, so the changes are taken up by a render before the state is saved.
    ASSERT_EQ(source.process(256, nullptr, changes), kResultOk);
    const std::vector<char> saved = source.state();
    ASSERT_EQ(saved.size(), kStateBytes);
    // Keeps the test meaningful: if the automation had not reached the state, the comparisons
    // below would also hold for an untouched component.
    ASSERT_NE(saved, defaults);

    // Into an inactive instance, then activated and rendering.
    ComponentHarness inactive;
    ASSERT_EQ(inactive.setState(saved), kResultOk);
    EXPECT_EQ(inactive.state(), saved);
    ASSERT_TRUE(inactive.start());
    ASSERT_EQ(inactive.process(512), kResultOk);
    EXPECT_TRUE(inactive.outputIsClean(512));
    EXPECT_EQ(inactive.state(), saved);

    // Into an instance that is already rendering.
    ComponentHarness running;
    ASSERT_TRUE(running.start());
    // Stops inside an internal block. The next 300 frames cross the boundary at 512, so the engine
    // renders with the restored values before the state is compared.
    ASSERT_EQ(running.process(300), kResultOk);
    ASSERT_EQ(running.setState(saved), kResultOk);
    ASSERT_EQ(running.process(300), kResultOk);
    EXPECT_TRUE(running.outputIsClean(300));
    EXPECT_EQ(running.state(), saved);

    // And back to the defaults.
    ASSERT_EQ(running.setState(defaults), kResultOk);
    // Read back with no process call in between, so a restored state must be visible at once even
    // while the component is running.
    EXPECT_EQ(running.state(), defaults);
}

TEST(ConformanceState, EveryTruncatedStreamIsRefusedAndLeavesAWorkingComponent) {
    ComponentHarness h;
    ASSERT_TRUE(h.start());
    const std::vector<char> full = h.state();
    ASSERT_EQ(full.size(), kStateBytes);
    // Goes from an empty stream to one that lacks just the final byte of the end marker. The
    // component is active throughout.
    for (size_t length = 0; length < full.size(); ++length) {
        const std::vector<char> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_EQ(h.setState(cut), kResultFalse) << "accepted a stream cut at " << length << " bytes";
    }
    std::vector<char> badHeader = full;
    // Flipping one bit makes the header differ whatever its value, while the length stays
    // complete, so the refusal comes from the header alone.
    badHeader[0] = static_cast<char>(badHeader[0] ^ 1);
    EXPECT_EQ(h.setState(badHeader), kResultFalse);

    ASSERT_EQ(h.process(512), kResultOk);
    EXPECT_TRUE(h.outputIsClean(512));
    // Every prefix held a subset of the full state's own values.
    EXPECT_EQ(h.state(), full);
}

// ---------------------------------------------------------------------------
// The caller's floating-point mode

constexpr unsigned kMxcsrFlags = 0x003F;        // sticky exception flags, not part of the mode
// Flush-to-zero replaces subnormal results by zero, while denormals-are-zero does so for operands.
// They are separate bits, so the cases below set them singly and together.
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
// Both rounding-control bits set. Clearing them gives rounding to nearest, which is how this value
// also serves as a mask below.
constexpr unsigned kRoundTowardZero = 0x6000;

TEST(ConformanceFpu, ProcessRestoresTheCallersFloatingPointMode) {
    struct Case {
        const char* name;
        unsigned setBits;
    };
    const Case cases[] = {
        {"default mode", 0},
        {"caller has flush-to-zero", kFlushToZero},
        {"caller has denormals-are-zero", kDenormalsAreZero},
        {"caller has both", kFlushToZero | kDenormalsAreZero},
        {"caller rounds toward zero", kRoundTowardZero},
    };
    ComponentHarness h;
    ASSERT_TRUE(h.start());
    auto events = makeEventList();
    events->addNoteOn(3, 48, 1.0f);
    auto changes = makeParameterChanges();
    changes->add(kCutoffTag, 0, 0.0);
    changes->add(kCutoffTag, 999, 1.0);
    const unsigned original = _mm_getcsr();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Covers a call with no audio, a short one and one that spans several internal blocks,
        // since the mode has to be restored on every way out of process.
        for (int32 frames : {0, 64, 1000}) {
            // The mode bits are cleared before the case's own are added, so the first case really
            // has none set, even if the test thread started with some.
            const unsigned callerMode = (original & ~(kFlushToZero | kDenormalsAreZero | kRoundTowardZero)) | tc.setBits;
            _mm_setcsr(callerMode);
            const tresult result = h.process(frames, events, changes);
            const unsigned after = _mm_getcsr();
            // Put back before the first EXPECT, so the test framework does not run in the altered
            // mode.
            _mm_setcsr(original);
            EXPECT_EQ(result, kResultOk);
            // Ordinary arithmetic raises the sticky exception flags, so they are masked out on
            // both sides and just the mode is compared.
            EXPECT_EQ(after & ~kMxcsrFlags, callerMode & ~kMxcsrFlags) << std::hex << "mode before 0x" << callerMode
                                                                       << ", after 0x" << after << " (" << frames
                                                                       << " frames)";
        }
    }
}

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth::testing
