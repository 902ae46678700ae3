// The render path allocates and frees nothing, and neither writes, sleeps,
// waits nor locks: process is called under a counter of both with notes,
// parameter ramps (which make the parameter caches queue diagnostic lines for
// the writer thread), transport changes, flushes, states set and activations
// cycled in between. Setting a state and activating may allocate; only the
// process calls are counted.

#include "AllocationCounter.h"
#include "ComponentHarness.h"

#include "params/ParamTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth::testing {
namespace {

constexpr ParamID kCutoffTag = param::vcf::cutoff.tag;  // "VCF" "Cutoff", float
constexpr ParamID kFineTag = param::synthesisGlobal::fine.tag;  // "Synthesis Global" "Fine", float
constexpr ParamID kFilterTypeTag = param::vcf::type.tag;  // "VCF" "Type", int
constexpr ParamID kDelayTimeTag = param::delay::timeL.tag; // "Delay" "Time L", float
constexpr ParamID kArpRateTag = param::arp::rate.tag;  // "ARP" "Rate", int

// Keeps pointers alive past the optimiser, which may otherwise drop an
// allocation whose result is never used.
void* volatile sink;

// Standard error captured into a file for the lifetime of the object.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        char name[] = "/tmp/ambrel-alloc-stderr-XXXXXX";
        fd = mkstemp(name);
        unlink(name);
        saved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); ::close(fd); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string text() {
        restore();
        std::string out;
        char chunk[4096];
        lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
        return out;
    }

private:
    void restore() {
        if (saved < 0) return;
        dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }
    int fd = -1;
    int saved = -1;
};

// The counter itself must see every way of reaching the heap, or a zero count
// below proves nothing.
TEST(AllocationCounter, SeesEveryFormOfAllocationAndFree) {
    resetAllocationCounts();
    {
        CountingScope counting;
        sink = new int(1);
        delete static_cast<int*>(sink);
        sink = new int[8];
        delete[] static_cast<int*>(sink);
        sink = new (std::nothrow) double(2.0);
        delete static_cast<double*>(sink);
        struct alignas(64) Wide {
            float x[16];
        };
        sink = new Wide;
        delete static_cast<Wide*>(sink);
        sink = new Wide[3];
        delete[] static_cast<Wide*>(sink);
        sink = std::malloc(10);
        sink = std::realloc(sink, 5000);
        std::free(sink);
        sink = std::calloc(4, 4);
        std::free(sink);
        sink = std::aligned_alloc(16, 64);
        std::free(sink);
        void* p = nullptr;
        if (posix_memalign(&p, 32, 96) == 0) sink = p;
        std::free(sink);
        sink = memalign(64, 64);
        std::free(sink);
        sink = strdup("allocated inside the C library");
        std::free(sink);
        std::string grown(200, 'x');
        sink = grown.data();
    }
    const AllocationCounts c = allocationCounts();
    EXPECT_EQ(c.allocations, 13u);
    EXPECT_EQ(c.frees, 12u);  // the string is freed before counting stops
    EXPECT_EQ(c.blockingCalls, 0u);
    resetAllocationCounts();
    {
        CountingScope counting;
        std::free(nullptr);  // not a free of anything
    }
    EXPECT_EQ(allocationCounts().frees, 0u);
}

// Writes, sleeps, waits and locks are seen too, whether called directly or
// through the C++ library.
TEST(AllocationCounter, SeesWritesSleepsWaitsAndLocks) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(devNull, 0);
    std::FILE* file = std::fopen("/dev/null", "w");
    ASSERT_NE(file, nullptr);
    std::mutex m;
    std::condition_variable cv;
    std::fputs("stdio takes its buffer at the first write", file);
    std::fflush(file);
    resetAllocationCounts();
    {
        CountingScope counting;
        EXPECT_EQ(::write(devNull, "x", 1), 1);
        std::fprintf(file, "%d", 1);
        std::fwrite("x", 1, 1, file);
        std::fflush(file);
        std::this_thread::sleep_for(std::chrono::microseconds(1));
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::microseconds(1));
    }
    const AllocationCounts c = allocationCounts();
    EXPECT_STREQ(c.firstBlockingCall, "write");
    // write, fprintf, fwrite, fflush, the sleep, the lock, the wait (which
    // also takes the lock again).
    EXPECT_GE(c.blockingCalls, 7u);
    EXPECT_EQ(c.allocations, 0u);
    std::fclose(file);
    ::close(devNull);
}

// Host blocks of assorted sizes with notes, ramps and transport moves.
class RenderScenario {
public:
    explicit RenderScenario(ComponentHarness& harness) : h(harness) {}

    // Fills the input lists for block number `b` (outside counting), then processes
    // it under the counter.
    void block(int32 b, int32 frames) {
        events->clear();
        changes->clear();
        for (int32 n = 0; n < 12; ++n) {
            const int32 offset = frames * n / 12;
            const int16 pitch = static_cast<int16>(30 + (b * 5 + n * 7) % 70);
            if ((b + n) % 3) events->addNoteOn(offset, pitch, 0.1f + 0.07f * static_cast<float>(n));
            else events->addNoteOff(offset, pitch);
        }
        // Ramps that cross internal block starts, alternating in direction, so
        // that values are interpolated (float) or held (int) at block starts.
        const double up = b % 2 ? 0.0 : 1.0;
        changes->add(kCutoffTag, 0, 1.0 - up);
        changes->add(kCutoffTag, frames / 3, 0.5);
        changes->add(kCutoffTag, frames - 1, up);
        changes->add(kFineTag, 0, up);
        changes->add(kFineTag, frames - 1, 1.0 - up);
        changes->add(kFilterTypeTag, 0, 1.0 - up);
        changes->add(kFilterTypeTag, frames - 1, up);
        changes->add(kDelayTimeTag, frames / 2, 0.25 * (b % 4));
        changes->add(kArpRateTag, 0, 1.0 - up);
        changes->add(kArpRateTag, frames - 1, up);
        changes->add(kIgnoredTag, 0, 0.5);

        context = playingContext(48000.0, 0.5 * b);
        if (b % 5 == 0) {
            context.state |= ProcessContext::kCycleActive;
            context.cycleStartMusic = 0.0;
            context.cycleEndMusic = 16.0;
        }
        if (b % 7 == 3) context.tempo = 0.0;  // replaced by the default tempo
        if (b % 4 == 1) context.state &= ~static_cast<uint32>(ProcessContext::kPlaying);

        ProcessContext* ctx = b % 6 == 5 ? nullptr : &context;
        tresult result;
        {
            CountingScope counting;
            result = h.process(frames, events, changes, ctx);
        }
        ASSERT_EQ(result, kResultOk);
        ASSERT_TRUE(h.outputIsClean(frames));
    }

    // A parameter flush: no frames, no buffers.
    void flush(double value) {
        changes->clear();
        changes->add(kCutoffTag, 0, value);
        changes->add(kFilterTypeTag, 0, value);
        ProcessData d{};
        d.processMode = kRealtime;
        d.symbolicSampleSize = kSample32;
        d.inputParameterChanges = changes;
        tresult result;
        {
            CountingScope counting;
            result = h.component().process(d);
        }
        ASSERT_EQ(result, kResultOk);
    }

    // Many notes in one block.
    void noteFlood(int32 frames) {
        events->clear();
        for (int32 i = 0; i < events->capacity(); ++i) {
            const int16 pitch = static_cast<int16>(i % 128);
            const int32 offset = static_cast<int32>(static_cast<int64>(i) * frames / events->capacity());
            if (i % 2) events->addNoteOff(offset, pitch);
            else events->addNoteOn(offset, pitch, 1.0f);
        }
        tresult result;
        {
            CountingScope counting;
            result = h.process(frames, events);
        }
        ASSERT_EQ(result, kResultOk);
    }

private:
    ComponentHarness& h;
    IPtr<ambrel::host::EventList> events = makeEventList();
    IPtr<ambrel::host::ParameterChanges> changes = makeParameterChanges();
    ProcessContext context{};
};

TEST(Allocation, ProcessAllocatesNothing) {
    // A second state, different from the defaults in several values.
    std::vector<char> altered;
    {
        ComponentHarness source;
        ASSERT_TRUE(source.start());
        auto changes = makeParameterChanges();
        changes->add(kCutoffTag, 0, 0.1);
        changes->add(kFilterTypeTag, 0, 1.0);
        changes->add(kDelayTimeTag, 0, 0.3);
        ASSERT_EQ(source.process(256, nullptr, changes), kResultOk);
        altered = source.state();
    }

    auto h = std::make_unique<ComponentHarness>();
    const std::vector<char> defaults = h->state();
    ASSERT_TRUE(h->start(48000.0, ComponentHarness::kMaxFrames));
    auto scenario = std::make_unique<RenderScenario>(*h);

    const int32 sizes[] = {1, 64, 127, 256, 1000, 4096, 3, 8192, 250};
    std::string diagnostics;
    resetAllocationCounts();
    {
        CapturedStderr captured;
        int32 b = 0;
        for (int32 round = 0; round < 6; ++round) {
            for (int32 frames : sizes) {
                ASSERT_NO_FATAL_FAILURE(scenario->block(b++, frames));
                for (int32 i = 0; frames == 1 && i < 300; ++i) {
                    ASSERT_NO_FATAL_FAILURE(scenario->block(b++, 1));
                }
            }
            ASSERT_NO_FATAL_FAILURE(scenario->flush(round % 2 ? 0.2 : 0.9));
            ASSERT_NO_FATAL_FAILURE(scenario->noteFlood(round % 2 ? 64 : 1000));

            // Between blocks, as a host does on the main thread: states
            // (while rendering and while inactive) and activation cycles.
            ASSERT_EQ(h->setState(round % 2 ? defaults : altered), kResultOk);
            if (round % 3 == 2) {
                h->stop();
                ASSERT_EQ(h->setState(altered), kResultOk);
                ASSERT_TRUE(h->start(round == 2 ? 44100.0 : 96000.0, ComponentHarness::kMaxFrames));
            }
        }
        // Deactivation lets the writer thread write out the last lines.
        h->stop();
        diagnostics = captured.text();
    }
    const AllocationCounts c = allocationCounts();
    if (c.allocations + c.frees != 0) {
        std::printf("First heap call inside process (size %zu):\n", firstCountedSize());
        printFirstCountedStack();
    }
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.blockingCalls, 0u) << "first: " << c.firstBlockingCall;
    // The ramps really went through the caches' interpolation and hold paths,
    // and their lines reached standard error from the writer thread.
    EXPECT_NE(diagnostics.find(" ===> (interpol "), std::string::npos);
    EXPECT_NE(diagnostics.find(" ===> (prev) "), std::string::npos);
    EXPECT_EQ(diagnostics.find(" ===> (dropped "), std::string::npos);
    EXPECT_EQ(h->component().diagnostics().dropped(), 0u);
}

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth::testing
