#pragma once

// Counts heap traffic of the calling thread. Linking AllocationCounter.cpp into
// an executable replaces malloc, calloc, realloc, reallocarray, free, the
// aligned allocation functions and every form of the global operator new and
// delete for that executable; each forwards to the C library. While a
// CountingScope is alive on a thread, every allocation and every free on that
// thread is counted (the totals run on across scopes until reset) and the call
// stack of the first one is kept.
//
// The same scope also counts the calls that make the thread write to a file
// or pipe, sleep or wait: write, writev, pwrite, the stdio output functions,
// poll, the sleeps, sched_yield, and locking or waiting on a pthread mutex or
// condition variable (std::mutex and std::condition_variable end there). They
// are replaced the same way and forward to the C library. Calls the C library
// makes to itself are not seen; calls from the plug-in's code and from the
// C++ library are.
//
// Not usable together with the address sanitizer, which owns these functions.

#include <cstddef>
#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth::testing {

struct AllocationCounts {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t blockingCalls = 0;          // writes, sleeps, waits and locks
    const char* firstBlockingCall = "";  // the name of the first one
};

class CountingScope {
public:
    CountingScope();
    ~CountingScope();
    CountingScope(const CountingScope&) = delete;
    CountingScope& operator=(const CountingScope&) = delete;
};

// Counted on this thread since the last reset.
AllocationCounts allocationCounts();
// Clears the counters and the recorded call stack.
void resetAllocationCounts();
// The first allocation or free counted since the last reset: its size (0 for a
// free), and its call stack written to standard output.
size_t firstCountedSize();
void printFirstCountedStack();

} // namespace Steinberg::Vst::AmbrelSynth::testing
