#include "params/DiagnosticWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kTextBytes = 64 * 1024;
constexpr uint32_t kBatch = 256;
// A write of at most this many bytes to a pipe with room is never split.
constexpr size_t kPieceBytes = 4096;
constexpr milliseconds kBusyInterval{2};
constexpr milliseconds kIdleInterval{32};
constexpr milliseconds kGiveUpAfter{250};

// A write to a pipe without a reader raises SIGPIPE on the writing thread.
// It is blocked on the writer, and one that is pending is taken back here,
// so a closed standard error costs the host nothing.
void discardPendingSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
}
} // namespace

size_t formatDiagnostic(const DiagnosticRecord& r, char* out, size_t size) {
    int n = 0;
    switch (r.kind) {
    case DiagnosticRecord::kHeld: n = std::snprintf(out, size, " ===> (prev) %g\n", r.a); break;
    case DiagnosticRecord::kInterpolated: n = std::snprintf(out, size, " ===> (interpol %g) %g\n", r.a, r.b); break;
    case DiagnosticRecord::kDropped:
        n = std::snprintf(out, size, " ===> (dropped %.0f diagnostic lines)\n", r.a);
        break;
    }
    if (n <= 0) return 0;
    return std::min(static_cast<size_t>(n), size > 0 ? size - 1 : 0);
}

DiagnosticWriter::DiagnosticWriter(DiagnosticQueue& q, int descriptor)
    : queue(q), fd(descriptor), text(std::make_unique<char[]>(kTextBytes)),
      batch(std::make_unique<DiagnosticRecord[]>(kBatch)) {}

DiagnosticWriter::~DiagnosticWriter() { stop(); }

void DiagnosticWriter::start() noexcept {
    if (thread.joinable()) return;
    stopping = false;
    try {
        thread = std::thread([this] { run(); });
    } catch (...) {
        // No writer: the lines stay unwritten, the audio thread is unaffected.
    }
}

void DiagnosticWriter::stop() noexcept {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

bool DiagnosticWriter::take() {
    bool any = false;
    while (kTextBytes - textUsed >= kMaxDiagnosticLine) {
        const uint32_t room = static_cast<uint32_t>((kTextBytes - textUsed) / kMaxDiagnosticLine);
        const uint32_t n = queue.pop(batch.get(), std::min(room, kBatch));
        if (n == 0) break;
        any = true;
        for (uint32_t i = 0; i < n; ++i)
            textUsed += formatDiagnostic(batch[i], text.get() + textUsed, kTextBytes - textUsed);
    }
    return any;
}

bool DiagnosticWriter::flush() {
    size_t done = 0;
    while (done < textUsed) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;  // the stream takes nothing now
        size_t n = std::min(textUsed - done, kPieceBytes);
        if (done + n < textUsed) {
            // Whole lines only, so that no other writer can split one.
            const char* end = text.get() + done + n;
            while (n > 0 && end[-1] != '\n') --n, --end;
            if (n == 0) n = std::min(textUsed - done, kPieceBytes);
        }
        const ssize_t written = ::write(fd, text.get() + done, n);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // The stream is gone (no reader, closed): what is formatted is lost.
            if (errno == EPIPE) discardPendingSigpipe();
            done = textUsed;
        }
    }
    if (done == 0) return false;
    std::memmove(text.get(), text.get() + done, textUsed - done);
    textUsed -= done;
    return true;
}

void DiagnosticWriter::finish() {
    // The producer has stopped: everything it queued is written now, unless
    // the stream takes nothing for kGiveUpAfter. Lines given up are counted
    // and announced with the next lines that get through.
    Clock::time_point progress = Clock::now();
    for (;;) {
        const bool came = take();
        if (!came && textUsed == 0) break;
        if (flush()) {
            progress = Clock::now();
            continue;
        }
        if (Clock::now() - progress > kGiveUpAfter) {
            uint64_t lost = static_cast<uint64_t>(std::count(text.get(), text.get() + textUsed, '\n'));
            for (uint32_t n; (n = queue.pop(batch.get(), kBatch)) > 0;)
                for (uint32_t i = 0; i < n; ++i)
                    lost += batch[i].kind == DiagnosticRecord::kDropped ? static_cast<uint64_t>(batch[i].a) : 1;
            textUsed = 0;
            queue.noteLost(lost);
            return;
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
    // Records dropped after the last one that found room: their note waits
    // for the stream as long as any line does, and stays unannounced (to be
    // told with the next lines) if it cannot be written.
    const uint64_t missing = queue.unannounced();
    if (missing == 0) return;
    const DiagnosticRecord dropped{DiagnosticRecord::kDropped, static_cast<double>(missing), 0.0};
    textUsed = formatDiagnostic(dropped, text.get(), kTextBytes);
    progress = Clock::now();
    while (textUsed > 0) {
        if (flush()) {
            progress = Clock::now();
            continue;
        }
        if (Clock::now() - progress > kGiveUpAfter) break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
    if (textUsed == 0) queue.clearUnannounced();
    textUsed = 0;
}

void DiagnosticWriter::run() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), "ambrel-diag");

    milliseconds interval = kBusyInterval;
    for (;;) {
        // Everything queued, as far as the stream takes it, before sleeping.
        bool came = false;
        for (bool more = true; more;) {
            const bool taken = take();
            came = came || taken;
            more = flush() && taken;
        }
        interval = came ? kBusyInterval : std::min(interval * 2, kIdleInterval);
        std::unique_lock<std::mutex> lock(wakeLock);
        if (wake.wait_for(lock, interval, [this] { return stopping; })) break;
    }
    finish();
}

} // namespace Steinberg::Vst::AmbrelSynth
