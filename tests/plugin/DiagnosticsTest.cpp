// The parameter caches' ramp diagnostics through the whole component: host
// ramps make " ===> (interpol " lines, which the writer thread puts on
// standard error while the audio thread only queues them. Standard error is
// made a pipe here, full and unread as many launchers leave it.

#include <algorithm>
#include "ComponentHarness.h"

#include "params/ParamTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth::testing {
namespace {

constexpr int32 kHostFrames = 1000;

// Float parameters that take the host's ramps.
const ParamID kRamped[] = {
    param::vcf::cutoff.tag,
    param::vcf::resonance.tag,
    param::synthesisGlobal::fine.tag,
    param::delay::timeL.tag,
};
constexpr int kRampedCount = 4;

// Interpolated lines from `calls` host blocks of 1000 frames, each with a ramp
// from its first to its last frame on every ramped parameter: one line per
// parameter for every internal block that starts strictly inside a host block.
size_t expectedLines(int calls) {
    size_t n = 0;
    for (uint64_t start = 0; start < static_cast<uint64_t>(calls) * kHostFrames; start += 256)
        if (start % kHostFrames != 0) ++n;
    return n * kRampedCount;
}

// Ramp ends of host block k for parameter p: never flat.
double rampStart(int k, int p) { return ((k + p) % 7) / 10.0; }
double rampEnd(int k, int p) { return 0.65 + ((k + 3 * p) % 11) / 40.0; }

// Renders `calls` host blocks of ramps, continuing from block `first`.
void renderRamps(ComponentHarness& h, int first, int calls) {
    auto changes = makeParameterChanges();
    for (int k = first; k < first + calls; ++k) {
        changes->clear();
        for (int p = 0; p < kRampedCount; ++p) {
            changes->add(kRamped[p], 0, rampStart(k, p));
            changes->add(kRamped[p], kHostFrames - 1, rampEnd(k, p));
        }
        ASSERT_EQ(h.process(kHostFrames, nullptr, changes), kResultOk);
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Standard error sent to `fd` while the object lives.
class StderrTo {
public:
    explicit StderrTo(int fd) : saved(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StderrTo() { restore(); }
    void restore() {
        if (saved < 0) return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }
    StderrTo(const StderrTo&) = delete;
    StderrTo& operator=(const StderrTo&) = delete;

private:
    int saved;
};

// A pipe standing in for standard error; filled, its blocking write end
// takes nothing more until somebody reads.
class FullPipe {
public:
    FullPipe() {
        EXPECT_EQ(::pipe(fds), 0);
        const int flags = fcntl(fds[1], F_GETFL);
        fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, '#');
        for (ssize_t n; (n = ::write(fds[1], chunk.data(), chunk.size())) > 0;) filler += static_cast<size_t>(n);
        for (ssize_t n; (n = ::write(fds[1], chunk.data(), 1)) > 0;) filler += static_cast<size_t>(n);
        fcntl(fds[1], F_SETFL, flags);
    }
    ~FullPipe() {
        if (reader.joinable()) reader.join();
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    int writeEnd() const { return fds[1]; }
    int readEnd() const { return fds[0]; }
    // Somebody starts reading (everything, until the write end is closed).
    void startDraining() {
        reader = std::thread([this] {
            char chunk[4096];
            for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) drained.append(chunk, static_cast<size_t>(n));
        });
    }
    // Closes the write end and returns what was read after the filler.
    std::string finish() {
        ::close(fds[1]);
        fds[1] = -1;
        reader.join();
        EXPECT_GE(drained.size(), filler);
        EXPECT_EQ(drained.find_first_not_of('#'), drained.size() > filler ? filler : std::string::npos);
        return drained.size() > filler ? drained.substr(filler) : std::string();
    }
    void closeWriteEnd() {
        ::close(fds[1]);
        fds[1] = -1;
    }

private:
    int fds[2] = {-1, -1};
    size_t filler = 0;
    std::thread reader;
    std::string drained;
};

// The lines of `calls` ramp blocks with standard error on a regular file,
// which never holds the writer back.
std::vector<std::string> referenceLines(int calls) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    {
        StderrTo redirect(fileno(file));
        ComponentHarness h;
        EXPECT_TRUE(h.start());
        // Rendering runs far faster than real time: let the writer empty the
        // queue every few blocks, so that a loaded machine drops nothing here.
        constexpr int kChunk = 50;
        for (int first = 0; first < calls; first += kChunk) {
            renderRamps(h, first, std::min(kChunk, calls - first));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (h.component().diagnostics().queued() > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        h.stop();
        EXPECT_EQ(h.component().diagnostics().dropped(), 0u);
    }
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    return linesOf(text);
}

TEST(Diagnostics, TheWriterRunsWhileActiveAndTheLinesKeepTheirText) {
    constexpr int kCalls = 40;
    const std::vector<std::string> lines = referenceLines(kCalls);
    ASSERT_EQ(lines.size(), expectedLines(kCalls));
    // The first internal block inside the first ramp starts at frame 256;
    // "Resonance" comes first in table order: 0.1 + (0.725 - 0.1) * 256 / 999.
    EXPECT_EQ(lines[0], " ===> (interpol 0.256256) 0.26016");
    EXPECT_EQ(lines[1], " ===> (interpol 0.256256) 0.166567");  // "Cutoff": 0.65 * 256 / 999
    for (const std::string& line : lines) ASSERT_EQ(line.rfind(" ===> (interpol ", 0), 0u) << line;

    ComponentHarness h;
    EXPECT_FALSE(h.component().diagnosticsWriterRunning());
    ASSERT_TRUE(h.start());
    EXPECT_TRUE(h.component().diagnosticsWriterRunning());
    h.stop();
    EXPECT_FALSE(h.component().diagnosticsWriterRunning());
}

// Without the writer thread this test hangs: the audio thread itself would
// block in write once the pipe is full. It runs in a child process, which
// the test ends if it does not finish in time.
TEST(Diagnostics, ProcessReturnsWhileStandardErrorIsAFullPipeThatNobodyReads) {
    FullPipe pipe;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe.writeEnd(), STDERR_FILENO);
        int status = 0;
        {
            ComponentHarness h;
            if (!h.start()) _exit(2);
            auto changes = makeParameterChanges();
            // About 31,000 lines, some 1.2 MB: far beyond what the pipe holds.
            for (int k = 0; k < 2000; ++k) {
                changes->clear();
                for (int p = 0; p < kRampedCount; ++p) {
                    changes->add(kRamped[p], 0, rampStart(k, p));
                    changes->add(kRamped[p], kHostFrames - 1, rampEnd(k, p));
                }
                if (h.process(kHostFrames, nullptr, changes) != kResultOk) status = 3;
            }
            if (h.component().diagnostics().dropped() == 0) status = 4;
            h.stop();  // deactivation gives the unwritten lines up, it does not hang
        }
        _exit(status);
    }
    pipe.closeWriteEnd();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "process or deactivation blocked on the full standard error";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no start, 3: process failed, 4: nothing was dropped";
}

TEST(Diagnostics, LinesQueuedWhileThePipeIsFullArriveCompleteAndInOrderOnceItIsDrained) {
    // About 6,000 lines: more than the pipe holds, less than the queue does.
    constexpr int kCalls = 400;
    const std::vector<std::string> reference = referenceLines(kCalls);
    ASSERT_EQ(reference.size(), expectedLines(kCalls));

    FullPipe pipe;
    std::string written;
    uint64_t dropped = 0;
    {
        StderrTo redirect(pipe.writeEnd());
        ComponentHarness h;
        ASSERT_TRUE(h.start());
        renderRamps(h, 0, kCalls);
        pipe.startDraining();
        h.stop();  // the lines queued by the last blocks are written too
        dropped = h.component().diagnostics().dropped();
    }
    written = pipe.finish();
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(linesOf(written), reference);
    EXPECT_EQ(written.back(), '\n');
}

TEST(Diagnostics, DropsAreCountedAndEachGapIsAnnounced) {
    // First, while nobody reads, far more lines than the queue holds; then
    // the pipe is drained and rendering goes on.
    constexpr int kBlocked = 1500, kDrained = 100;
    const std::vector<std::string> reference = referenceLines(kBlocked + kDrained);

    FullPipe pipe;
    uint64_t dropped = 0, droppedWhileBlocked = 0;
    {
        StderrTo redirect(pipe.writeEnd());
        ComponentHarness h;
        ASSERT_TRUE(h.start());
        renderRamps(h, 0, kBlocked);
        droppedWhileBlocked = h.component().diagnostics().dropped();
        pipe.startDraining();
        // The writer empties the queue once the pipe is read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (h.component().diagnostics().queued() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(h.component().diagnostics().queued(), 0u);
        renderRamps(h, kBlocked, kDrained);
        h.stop();
        dropped = h.component().diagnostics().dropped();
    }
    const std::vector<std::string> lines = linesOf(pipe.finish());
    EXPECT_GT(droppedWhileBlocked, 0u);

    // The lines written are the reference with each gap replaced by one line
    // that counts it.
    size_t next = 0, announced = 0, gaps = 0;
    for (const std::string& line : lines) {
        unsigned long long n = 0;
        if (std::sscanf(line.c_str(), " ===> (dropped %llu diagnostic lines)", &n) == 1) {
            next += n;
            announced += n;
            ++gaps;
            continue;
        }
        ASSERT_LT(next, reference.size());
        ASSERT_EQ(line, reference[next]) << "line " << next;
        ++next;
    }
    EXPECT_EQ(next, reference.size());
    EXPECT_EQ(announced, dropped);
    EXPECT_GE(gaps, 1u);
    // The lines after the drain found room again: the gap was announced
    // before them, not only at the end.
    EXPECT_NE(lines.back().rfind(" ===> (dropped ", 0), 0u) << lines.back();
}

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth::testing
