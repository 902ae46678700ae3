#pragma once

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ambrel::host {

// The host's event loop as a plug-in editor sees it on Linux: plug-ins register
// handlers for file descriptors (their X connection, typically) and timers, and
// the host calls them. Nothing runs on its own: pump() polls the descriptors and
// fires due timers on the calling thread for the given time, so a test decides
// exactly when the editor may react.
//
// Registered handlers are held with one reference each until they are
// unregistered (or the loop is destroyed), so a handler cannot vanish while it
// is being called. Handlers may register and unregister (themselves included)
// from inside their callbacks.
//
// The host's own connections are watched the same way through watch(), kept
// apart from the plug-in's registrations so that counting those tells whether
// an editor cleaned up after itself.
class HostRunLoop {
public:
    HostRunLoop() = default;
    ~HostRunLoop();
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    // The plug-in side, as in Steinberg::Linux::IRunLoop. A timer interval of 0
    // is taken as 1 ms.
    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler, int fd);
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler);
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler, std::uint64_t milliseconds);
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler);

    // Registrations the plug-in has not withdrawn.
    std::size_t eventHandlerCount() const { return eventHandlers_.size(); }
    std::size_t timerCount() const { return timers_.size(); }

    // A host-side descriptor: onReadable runs whenever fd is readable during a
    // pump. Answers an id for unwatch().
    int watch(int fd, std::function<void()> onReadable);
    void unwatch(int id);

    // Runs the loop for this long (at least one pass, even for 0): descriptors
    // that become readable get their handlers called, timers that fall due fire.
    void pump(std::chrono::milliseconds duration);

private:
    using Clock = std::chrono::steady_clock;

    struct EventEntry {
        std::uint64_t id;
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct TimerEntry {
        std::uint64_t id;
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    struct HostWatch {
        int id;
        int fd;
        std::function<void()> onReadable;
    };

    void fireDueTimers();
    // Polls every descriptor for at most timeout and dispatches the readable ones.
    void pollOnce(Clock::duration timeout);

    std::vector<EventEntry> eventHandlers_;
    std::vector<TimerEntry> timers_;
    std::vector<HostWatch> hostWatches_;
    std::uint64_t nextEntryId_ = 1;
    int nextWatchId_ = 1;
};

} // namespace ambrel::host
