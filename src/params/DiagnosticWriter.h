#pragma once

#include "params/DiagnosticQueue.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace Steinberg::Vst::AmbrelSynth {

// The text of one diagnostic line, with its line end, into `out`; returns its
// length. Lines are at most kMaxDiagnosticLine characters.
constexpr size_t kMaxDiagnosticLine = 96;
size_t formatDiagnostic(const DiagnosticRecord& record, char* out, size_t size);

// The thread that turns the records of a DiagnosticQueue into lines on the
// standard error stream, outside the audio thread. It wakes every few
// milliseconds (less often while nothing comes), formats what is queued and
// writes it in pieces of whole lines of at most 4096 bytes, each written only
// when the stream can take it without blocking. While the stream takes
// nothing (a pipe that nobody reads), the formatted text waits, the queue
// fills and the audio thread drops and counts what does not fit; the writer
// announces each loss with " ===> (dropped N diagnostic lines)".
//
// start and stop come from the thread that activates the component, never
// from the audio thread. stop writes out everything queued before it was
// called; if the stream takes nothing for a quarter of a second, the rest is
// given up, so deactivation never hangs on a stream that nobody reads.
class DiagnosticWriter {
public:
    explicit DiagnosticWriter(DiagnosticQueue& queue, int fd = 2);
    ~DiagnosticWriter();
    DiagnosticWriter(const DiagnosticWriter&) = delete;
    DiagnosticWriter& operator=(const DiagnosticWriter&) = delete;

    // Starts the thread unless it runs. Never throws: a thread that cannot be
    // started leaves the records in the queue (and later ones are dropped).
    void start() noexcept;
    // Writes what is queued, then ends and joins the thread.
    void stop() noexcept;
    bool running() const { return thread.joinable(); }

private:
    void run();
    // Formats queued records while the text buffer has room; true if any came.
    bool take();
    // Writes as much of the text as the stream takes now; true on progress.
    bool flush();
    void finish();

    DiagnosticQueue& queue;
    const int fd;
    std::unique_ptr<char[]> text;
    size_t textUsed = 0;
    std::unique_ptr<DiagnosticRecord[]> batch;
    std::thread thread;
    std::mutex wakeLock;  // between the activating thread and the writer only
    std::condition_variable wake;
    bool stopping = false;
};

} // namespace Steinberg::Vst::AmbrelSynth
