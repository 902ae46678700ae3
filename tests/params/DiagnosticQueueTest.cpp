#include "params/DiagnosticQueue.h"
#include "params/DiagnosticWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
std::string text(const DiagnosticRecord& r) {
    char line[kMaxDiagnosticLine];
    return std::string(line, formatDiagnostic(r, line, sizeof line));
}

std::vector<DiagnosticRecord> popAll(DiagnosticQueue& q) {
    std::vector<DiagnosticRecord> out(q.capacity());
    out.resize(q.pop(out.data(), q.capacity()));
    return out;
}

// A pipe whose write end is blocking, as standard error usually is.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // Fills the pipe until it takes nothing more; returns the bytes written.
    size_t fill() {
        const int flags = fcntl(fds[1], F_GETFL);
        fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, '#');
        size_t total = 0;
        for (ssize_t n; (n = ::write(fds[1], chunk.data(), chunk.size())) > 0;) total += static_cast<size_t>(n);
        for (ssize_t n; (n = ::write(fds[1], chunk.data(), 1)) > 0;) total += static_cast<size_t>(n);
        fcntl(fds[1], F_SETFL, flags);
        return total;
    }
    void closeWriteEnd() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    std::string readAll() {
        std::string out;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
        return out;
    }
    int fds[2] = {-1, -1};
};
} // namespace

TEST(DiagnosticLines, HaveTheCacheTextAndNumberFormat) {
    EXPECT_EQ(text({DiagnosticRecord::kHeld, 0.0, 0.0}), " ===> (prev) 0\n");
    EXPECT_EQ(text({DiagnosticRecord::kHeld, 0.4166666666, 0.0}), " ===> (prev) 0.416667\n");
    EXPECT_EQ(text({DiagnosticRecord::kInterpolated, 0.5, 0.5}), " ===> (interpol 0.5) 0.5\n");
    EXPECT_EQ(text({DiagnosticRecord::kInterpolated, 256.0 / 999.0, 1e-9}), " ===> (interpol 0.256256) 1e-09\n");
    EXPECT_EQ(text({DiagnosticRecord::kDropped, 1234.0, 0.0}), " ===> (dropped 1234 diagnostic lines)\n");
    // Even the widest numbers fit a line.
    EXPECT_LE(text({DiagnosticRecord::kInterpolated, -1.2345678e-300, -8.7654321e+300}).size(),
              kMaxDiagnosticLine - 1);
}

TEST(DiagnosticQueue, KeepsOrderAndLosesNothingWhileThereIsRoom) {
    DiagnosticQueue q(8);
    EXPECT_EQ(q.capacity(), 8u);
    // Several laps of the ring, filled to the brim each time.
    for (int lap = 0; lap < 5; ++lap) {
        for (int i = 0; i < 8; ++i) q.interpolated(lap, i);
        const auto got = popAll(q);
        ASSERT_EQ(got.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(got[static_cast<size_t>(i)].kind, DiagnosticRecord::kInterpolated);
            EXPECT_EQ(got[static_cast<size_t>(i)].b, i);
        }
    }
    EXPECT_EQ(q.dropped(), 0u);
    EXPECT_TRUE(popAll(q).empty());
}

TEST(DiagnosticQueue, AFullQueueDropsCountsAndAnnouncesTheGap) {
    DiagnosticQueue q(8);
    for (int i = 0; i < 11; ++i) q.held(i);
    EXPECT_EQ(q.dropped(), 3u);
    EXPECT_EQ(q.unannounced(), 3u);
    EXPECT_EQ(q.queued(), 8u);
    auto got = popAll(q);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got.back().a, 7.0);  // the first eight stayed

    // The next record that finds room comes after a note of the gap.
    q.held(11);
    got = popAll(q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, DiagnosticRecord::kDropped);
    EXPECT_EQ(got[0].a, 3.0);
    EXPECT_EQ(got[1].a, 11.0);
    EXPECT_EQ(q.unannounced(), 0u);
    EXPECT_EQ(q.dropped(), 3u);  // the total stays readable

    // With one slot free, the note and its record do not both fit: dropped too.
    for (int i = 0; i < 8; ++i) q.held(i);
    q.held(8);
    DiagnosticRecord first;
    ASSERT_EQ(q.pop(&first, 1), 1u);
    q.held(9);
    EXPECT_EQ(q.dropped(), 5u);
    EXPECT_EQ(popAll(q).size(), 7u);
    q.held(10);
    got = popAll(q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, DiagnosticRecord::kDropped);
    EXPECT_EQ(got[0].a, 2.0);
}

// Producer and consumer on two threads: every record either arrives, in
// order, or is counted by the note that precedes the next one that arrives.
TEST(DiagnosticQueue, TwoThreadsAccountForEveryRecord) {
    DiagnosticQueue q(64);
    constexpr int kRecords = 200000;
    std::thread producer([&] {
        for (int i = 0; i < kRecords; ++i) q.interpolated(i, 0.0);
    });
    std::vector<DiagnosticRecord> batch(64);
    double expected = 0.0;
    uint64_t announced = 0;
    bool inOrder = true;
    for (;;) {
        const uint32_t n = q.pop(batch.data(), 64);
        for (uint32_t i = 0; i < n; ++i) {
            if (batch[i].kind == DiagnosticRecord::kDropped) {
                expected += batch[i].a;
                announced += static_cast<uint64_t>(batch[i].a);
            } else {
                inOrder = inOrder && batch[i].a == expected;
                expected = batch[i].a + 1.0;
            }
        }
        if (n == 0) {
            if (expected + static_cast<double>(q.unannounced()) >= kRecords) break;
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(announced + q.unannounced(), q.dropped());
}

TEST(DiagnosticWriter, WritesEveryQueuedLineInOrderWhenStopped) {
    DiagnosticQueue q;
    Pipe pipe;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const DiagnosticRecord r{i % 3 ? DiagnosticRecord::kInterpolated : DiagnosticRecord::kHeld, i / 3000.0, static_cast<double>(i)};
        q.push(r);
        expected += text(r);
    }
    std::string got;
    std::thread reader([&] { got = pipe.readAll(); });
    {
        DiagnosticWriter writer(q, pipe.fds[1]);
        writer.start();
        EXPECT_TRUE(writer.running());
        writer.stop();
        EXPECT_FALSE(writer.running());
    }
    pipe.closeWriteEnd();
    reader.join();
    EXPECT_EQ(got, expected);
}

TEST(DiagnosticWriter, StopReturnsOnAStreamThatNobodyReadsAndTheLossIsToldLater) {
    DiagnosticQueue q(16);
    Pipe pipe;
    const size_t filler = pipe.fill();
    for (int i = 0; i < 20; ++i) q.held(i);  // four of them dropped
    DiagnosticWriter writer(q, pipe.fds[1]);
    writer.start();
    const auto t0 = std::chrono::steady_clock::now();
    writer.stop();  // gives the sixteen queued lines up after a quarter of a second
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(q.dropped(), 20u);

    // Once somebody reads, the next activation writes again and first tells
    // what was lost. Of the next twenty, the note and fifteen lines fit.
    std::string got;
    std::thread reader([&] { got = pipe.readAll(); });
    for (int i = 0; i < 20; ++i) q.held(100 + i);
    writer.start();
    writer.stop();
    pipe.closeWriteEnd();
    reader.join();
    ASSERT_GE(got.size(), filler);
    EXPECT_EQ(got.find_first_not_of('#'), filler);
    std::string expected = " ===> (dropped 20 diagnostic lines)\n";
    for (int i = 100; i < 115; ++i) expected += " ===> (prev) " + std::to_string(i) + "\n";
    expected += " ===> (dropped 5 diagnostic lines)\n";
    EXPECT_EQ(got.substr(filler), expected);
    EXPECT_EQ(q.dropped(), 25u);
    EXPECT_EQ(q.unannounced(), 0u);
}

TEST(DiagnosticWriter, AClosedStreamCostsNothing) {
    DiagnosticQueue q;
    Pipe pipe;
    ::close(pipe.fds[0]);  // nobody will ever read: writes fail, SIGPIPE must not kill us
    pipe.fds[0] = -1;
    for (int i = 0; i < 100; ++i) q.held(i);
    DiagnosticWriter writer(q, pipe.fds[1]);
    writer.start();
    writer.stop();
    SUCCEED();
}
