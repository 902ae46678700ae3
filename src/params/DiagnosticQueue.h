#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// One ramp diagnostic line of the parameter caches, as the audio thread leaves
// it: which line and its numbers, nothing formatted yet.
struct DiagnosticRecord {
    enum Kind : uint32_t {
        kHeld,          // " ===> (prev) " a
        kInterpolated,  // " ===> (interpol " a ") " b
        kDropped,       // a lines were dropped before this point
    };
    Kind kind = kHeld;
    double a = 0.0;
    double b = 0.0;
};

// The lock-free single-producer, single-consumer queue that carries the
// diagnostic lines from the audio thread (the only producer) to the writer
// thread (the only consumer). Pushing never blocks, never allocates and makes
// no system call: when the queue is full the record is dropped and counted,
// and the count travels as a kDropped record in front of the next record that
// finds room, so the writer can say where lines went missing.
//
// A power-of-two ring with free-running 32-bit counters; the storage is
// allocated by the constructor.
class DiagnosticQueue {
public:
    static constexpr uint32_t kDefaultCapacity = 8192;

    // The capacity is rounded up to a power of two, at least 2.
    explicit DiagnosticQueue(uint32_t capacity = kDefaultCapacity)
        : mask(roundUp(capacity) - 1), slots(std::make_unique<DiagnosticRecord[]>(mask + 1)) {}
    DiagnosticQueue(const DiagnosticQueue&) = delete;
    DiagnosticQueue& operator=(const DiagnosticQueue&) = delete;

    uint32_t capacity() const { return mask + 1; }
    // Records waiting for the writer (a snapshot when read from a third thread).
    uint32_t queued() const {
        return head.load(std::memory_order_acquire) - tail.load(std::memory_order_acquire);
    }

    // Producer side (the audio thread).
    void held(double previousValue) noexcept { push({DiagnosticRecord::kHeld, previousValue, 0.0}); }
    void interpolated(double t, double value) noexcept { push({DiagnosticRecord::kInterpolated, t, value}); }

    void push(const DiagnosticRecord& record) noexcept {
        const uint32_t h = head.load(std::memory_order_relaxed);
        const uint64_t missing = unreported.load(std::memory_order_relaxed);
        const uint32_t needed = missing ? 2u : 1u;
        if (h - cachedTail > mask + 1 - needed) {
            cachedTail = tail.load(std::memory_order_acquire);
            if (h - cachedTail > mask + 1 - needed) {
                // Only this thread writes the counters, so load and store suffice.
                unreported.store(missing + 1, std::memory_order_relaxed);
                droppedTotal.store(droppedTotal.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                return;
            }
        }
        uint32_t next = h;
        if (missing) {
            slots[next & mask] = {DiagnosticRecord::kDropped, static_cast<double>(missing), 0.0};
            ++next;
            unreported.store(0, std::memory_order_relaxed);
        }
        slots[next & mask] = record;
        head.store(next + 1, std::memory_order_release);
    }

    // Consumer side (the writer thread): takes up to `max` records in order.
    uint32_t pop(DiagnosticRecord* out, uint32_t max) noexcept {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        const uint32_t available = head.load(std::memory_order_acquire) - t;
        const uint32_t n = available < max ? available : max;
        for (uint32_t i = 0; i < n; ++i) out[i] = slots[(t + i) & mask];
        tail.store(t + n, std::memory_order_release);
        return n;
    }

    // Lines that will never be written, since construction (readable from any
    // thread): records that found the queue full, and lines the writer gave
    // up on a stream that took nothing.
    uint64_t dropped() const { return droppedTotal.load(std::memory_order_relaxed); }
    // Of those, the ones not yet announced by a kDropped record.
    uint64_t unannounced() const { return unreported.load(std::memory_order_relaxed); }

    // Writer side, only while the producer is stopped (deactivation): lines
    // given up, and the announcement of the count once it has been written.
    void noteLost(uint64_t lines) {
        unreported.store(unreported.load(std::memory_order_relaxed) + lines, std::memory_order_relaxed);
        droppedTotal.store(droppedTotal.load(std::memory_order_relaxed) + lines, std::memory_order_relaxed);
    }
    void clearUnannounced() { unreported.store(0, std::memory_order_relaxed); }

private:
    static uint32_t roundUp(uint32_t n) {
        uint32_t p = 2;
        while (p < n && p < (1u << 30)) p <<= 1;
        return p;
    }

    const uint32_t mask;
    std::unique_ptr<DiagnosticRecord[]> slots;
    // Producer's cache line.
    alignas(64) std::atomic<uint32_t> head{0};
    uint32_t cachedTail = 0;
    std::atomic<uint64_t> unreported{0};
    std::atomic<uint64_t> droppedTotal{0};
    // Consumer's cache line.
    alignas(64) std::atomic<uint32_t> tail{0};
};

} // namespace Steinberg::Vst::AmbrelSynth
