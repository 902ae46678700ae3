/*
 * Tests the component's saved state and its bus layout. The state tests work on a freshly built
 * Processor without initialize: they write its parameter caches, save through getState, and load
 * the bytes, intact or altered, through setState. The format they pin down is a header, then
 * entries of processor, module, parameter and type followed by a value, then an end marker. The
 * bus test does initialize the component, because it needs a host context.
 */
#include "plugin/Processor.h"

#include "params/ParamRows.h"

#include "base/source/fstreamer.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Copies the bytes out, because the stream and its buffer are freed on return. The check is an
// EXPECT since gtest's ASSERT macros only work in functions returning void.
std::vector<char> stateOf(Processor& p) {
    auto memory = owned(new MemoryStream());
    EXPECT_EQ(p.getState(memory), kResultOk);
    return std::vector<char>(memory->getData(), memory->getData() + memory->getSize());
}

IPtr<MemoryStream> streamOf(const std::vector<char>& bytes) {
    auto memory = owned(new MemoryStream());
    memory->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), nullptr);
    // Writing leaves the position at the end; without the rewind a reader would find no data.
    memory->seek(0, IBStream::kIBSeekSet, nullptr);
    return memory;
}
} // namespace

TEST(ProcessorState, DefaultStateIs1600BytesInTableOrder) {
    auto p = owned(new Processor());
    const auto bytes = stateOf(*p);
    ASSERT_EQ(bytes.size(), 1600u);
    auto in = streamOf(bytes);
    IBStreamer s(in, kLittleEndian);
    int32 header = 0, pid = 0, mid = 0, parid = 0, type = 0;
    float cutoff = 0;
    s.readInt32(header);
    EXPECT_EQ(header, 65796);
    s.readInt32(pid);
    s.readInt32(mid);
    s.readInt32(parid);
    s.readInt32(type);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(mid, 0);
    EXPECT_EQ(parid, 0);
    EXPECT_EQ(type, 1);
    (void)cutoff;
    // Four 0xff bytes are the 32-bit integer -1, which stands where the next processor ID would be
    // and ends the list.
    EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 4, "\xff\xff\xff\xff", 4), 0);
}

TEST(ProcessorState, RoundTripIsBitExact) {
    auto a = owned(new Processor());
    // Values such as 0.123456789f and 1/3 have no short decimal form, so any rounding on the way
    // through the stream would show up.
    a->cache(kSynthesisProcessorId).setFloat(param::vcf::cutoff, 0.123456789f);
    a->cache(kSynthesisProcessorId).setFloat(param::vco2::fine, -37.25f);
    a->cache(kPerformanceProcessorId).setInt(param::delay::mode, 2);
    a->cache(kPerformanceProcessorId).setFloat(param::modFx::mixResonance, 1.0f / 3.0f);
    const auto saved = stateOf(*a);
    auto b = owned(new Processor());
    ASSERT_EQ(b->setState(streamOf(saved)), kResultOk);
    EXPECT_EQ(stateOf(*b), saved);
    // Equal bytes alone would also result if getState left this value out, so it is read back
    // directly too.
    EXPECT_EQ(b->cache(kSynthesisProcessorId).getFloat(param::vcf::cutoff), 0.123456789f);
}

TEST(ProcessorState, MalformedStreamsAreRefusedOrSkipped) {
    auto p = owned(new Processor());
    const auto defaults = stateOf(*p);
    std::vector<char> wrongHeader = defaults;
    // The lowest byte comes first and is 4 in 65796, so this turns the header into 65797.
    wrongHeader[0] = 5;
    EXPECT_EQ(p->setState(streamOf(wrongHeader)), kResultFalse);
    EXPECT_EQ(stateOf(*p), defaults);

    // The cuts fall inside the header (0, 3), right after it (4), inside the first entry (10) and
    // right after it (24: 4 header bytes, 16 for the IDs and type, 4 for the value). Cutting at
    // 1596 removes only the end marker, so a complete set of entries without it is still refused.
    for (size_t cut : {0u, 3u, 4u, 10u, 24u, 799u, 1596u}) {
        std::vector<char> truncated(defaults.begin(), defaults.begin() + static_cast<long>(cut));
        EXPECT_EQ(p->setState(streamOf(truncated)), kResultFalse) << cut;
    }
    EXPECT_EQ(p->setState(nullptr), kResultFalse);

    // Out-of-range values are limited to their row's range; rows that do not
    // exist or of another type are skipped.
    auto memory = owned(new MemoryStream());
    IBStreamer s(memory, kLittleEndian);
    s.writeInt32(65796);
    const auto entry = [&](int32 pid, int32 mid, int32 parid, int32 type) {
        s.writeInt32(pid);
        s.writeInt32(mid);
        s.writeInt32(parid);
        s.writeInt32(type);
    };
    const auto row = [&](const param::Id& id, int32 type) { entry(id.processorId, id.moduleId, id.paramId, type); };
    row(param::vcf::slope, 2), s.writeInt32(7);  // "VCF" "Slope" 7 -> 1
    row(param::vco2::fine, 1), s.writeFloat(-1.0e9f);  // "VCO 2" "Fine" -> -100
    // NaN compares false against both limits, so plain clamping would let it through; the row's
    // default is expected instead.
    row(param::vcf::cutoff, 1), s.writeFloat(std::numeric_limits<float>::quiet_NaN());  // -> default
    // The reader must still consume the value of an entry it skips, or everything after it would
    // be misread.
    entry(0, 40, 0, 1), s.writeFloat(0.5f);      // no such module
    entry(3, 0, 0, 2), s.writeInt32(1);          // no such processor
    row(param::vcf::type, 1), s.writeFloat(2.0f);  // "VCF" "Type" is an int row
    // Type 0 carries no value, so the next four bytes already belong to the following entry.
    entry(1, 0, 0, 0);                           // placeholder, no value
    // A valid entry after all the skipped ones: 0.25 arriving in the cache shows the reader stayed
    // aligned.
    row(param::delay::mix, 1), s.writeFloat(0.25f);  // "Delay" "Mix"
    s.writeInt32(-1);
    memory->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(p->setState(memory), kResultOk);
    EXPECT_EQ(p->cache(kSynthesisProcessorId).getInt(param::vcf::slope), 1);
    EXPECT_EQ(p->cache(kSynthesisProcessorId).getFloat(param::vco2::fine), -100.0f);
    EXPECT_EQ(p->cache(kSynthesisProcessorId).getFloat(param::vcf::cutoff), 0.75f);
    // The float 2.0 was not converted and stored; the int row keeps 0.
    EXPECT_EQ(p->cache(kSynthesisProcessorId).getInt(param::vcf::type), 0);
    EXPECT_EQ(p->cache(kPerformanceProcessorId).getFloat(param::delay::mix), 0.25f);
}

TEST(ProcessorState, GetStateReportsAFailedWrite) {
    // A stream that refuses every write.
    class FullStream : public IBStream {
    public:
        tresult PLUGIN_API read(void*, int32, int32*) override { return kResultFalse; }
        tresult PLUGIN_API write(void*, int32, int32* written) override {
            if (written) *written = 0;
            return kResultFalse;
        }
        tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
        tresult PLUGIN_API tell(int64*) override { return kResultFalse; }
        tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
        // The stream is a local object, so the counts are constant and release never deletes it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    } full;
    auto p = owned(new Processor());
    EXPECT_EQ(p->getState(&full), kResultFalse);
}

TEST(ProcessorBuses, DeclaresOneStereoOutputAndOneEventInput) {
    auto p = owned(new Processor());
    HostApplication host;
    ASSERT_EQ(p->initialize(&host), kResultOk);
    EXPECT_EQ(p->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(p->getBusCount(kEvent, kInput), 1);
    BusInfo out{}, events{};
    ASSERT_EQ(p->getBusInfo(kAudio, kOutput, 0, out), kResultOk);
    EXPECT_EQ(out.channelCount, 2);
    EXPECT_EQ(out.busType, kMain);
    // Tests one bit, so other flags may be set as well.
    EXPECT_TRUE(out.flags & BusInfo::kDefaultActive);
    ASSERT_EQ(p->getBusInfo(kEvent, kInput, 0, events), kResultOk);
    EXPECT_EQ(events.channelCount, 1);
    EXPECT_EQ(p->getLatencySamples(), 0u);
    EXPECT_EQ(p->getTailSamples(), 0u);
    // Must run while host still exists: host was declared after p and is therefore destroyed
    // first.
    p->terminate();
}
