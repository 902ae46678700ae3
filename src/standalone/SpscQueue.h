#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ambrel::standalone {

// A fixed-capacity ring between exactly one producer thread and one consumer
// thread, without locks or allocation: the audio thread drains what the MIDI
// thread and the editor put in. The capacity is a power of two; the two
// counters run freely and only their difference (masked) indexes the ring.
// push answers false when the ring is full and drops the item.
template <typename T, std::size_t Capacity>
class SpscQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
    bool push(const T& item)
    {
        const std::uint32_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) >= Capacity)
            return false;
        items_[write & kMask] = item;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    bool pop(T& item)
    {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire))
            return false;
        item = items_[read & kMask];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }

    // The oldest item without taking it; false when empty. Consumer side only.
    bool peek(T& item) const
    {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire))
            return false;
        item = items_[read & kMask];
        return true;
    }

    static constexpr std::size_t capacity() { return Capacity; }

private:
    static constexpr std::uint32_t kMask = static_cast<std::uint32_t>(Capacity - 1);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

    std::array<T, Capacity> items_{};
    alignas(64) std::atomic<std::uint32_t> write_{0};
    alignas(64) std::atomic<std::uint32_t> read_{0};
};

} // namespace ambrel::standalone
