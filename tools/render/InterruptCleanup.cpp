#include "InterruptCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace ambrel::render {

namespace {

// The tool has at most two unfinished files at once (the WAV file and a saved state).
constexpr int kSlots = 4;

struct Slot {
    std::atomic<bool> used{false};  // the slot is claimed by a writer
    std::atomic<bool> armed{false}; // path is complete and is removed on interruption
    char path[PATH_MAX]{};
};

Slot slots[kSlots];
std::atomic<bool> installed{false};

extern "C" void removeAndReraise(int signalNumber)
{
    for (Slot& slot : slots) {
        if (slot.armed.load())
            ::unlink(slot.path);
    }
    struct sigaction defaultAction{};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::raise(signalNumber);
}

} // namespace

void installInterruptCleanup()
{
    if (installed.exchange(true))
        return;
    struct sigaction action{};
    action.sa_handler = removeAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

int removeOnInterrupt(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.used.exchange(true))
            continue;
        std::memcpy(slot.path, path, length + 1);
        slot.armed.store(true);
        return i;
    }
    return -1;
}

void forgetOnInterrupt(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    slots[slot].armed.store(false);
    slots[slot].used.store(false);
}

} // namespace ambrel::render
