/*
 * Runs timers, plug-in descriptors and host descriptors on the thread that calls pump(). Each pass
 * fires the due timers, works out the next deadline, sleeps in poll() no longer than that and
 * dispatches what became readable. Because callbacks may alter the registration lists, both
 * dispatchers remember ids rather than iterators and look each entry up again before calling it.
 */
#include "HostRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace ambrel::host {

using namespace Steinberg;

HostRunLoop::~HostRunLoop() = default;

tresult HostRunLoop::registerEventHandler(Linux::IEventHandler* handler, int fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    eventHandlers_.push_back(EventEntry{nextEntryId_++, IPtr<Linux::IEventHandler>(handler), fd});
    return kResultOk;
}

tresult HostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // Removes every registration of this handler, so one registered for two descriptors loses
    // both. Erasing an entry also drops its reference.
    const auto removed = std::erase_if(eventHandlers_, [handler](const EventEntry& e) { return e.handler == handler; });
    return removed > 0 ? kResultOk : kResultFalse;
}

tresult HostRunLoop::registerTimer(Linux::ITimerHandler* handler, std::uint64_t milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // The minimum of 1 ms matters because fireDueTimers adds the interval to the present: with 0
    // the timer would be due again at once and pump() would never sleep.
    const Clock::duration interval = std::chrono::milliseconds(std::max<std::uint64_t>(milliseconds, 1));
    timers_.push_back(
        TimerEntry{nextEntryId_++, IPtr<Linux::ITimerHandler>(handler), interval, Clock::now() + interval});
    return kResultOk;
}

tresult HostRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    const auto removed = std::erase_if(timers_, [handler](const TimerEntry& t) { return t.handler == handler; });
    return removed > 0 ? kResultOk : kResultFalse;
}

int HostRunLoop::watch(int fd, std::function<void()> onReadable)
{
    const int id = nextWatchId_++;
    hostWatches_.push_back(HostWatch{id, fd, std::move(onReadable)});
    return id;
}

void HostRunLoop::unwatch(int id)
{
    std::erase_if(hostWatches_, [id](const HostWatch& w) { return w.id == id; });
}

void HostRunLoop::fireDueTimers()
{
    // Callbacks may change the list: walk a snapshot of ids and look each one up
    // again before calling it, holding a reference for the duration of the call.
    std::vector<std::uint64_t> due;
    const Clock::time_point now = Clock::now();
    for (const TimerEntry& t : timers_)
        if (t.due <= now)
            due.push_back(t.id);
    for (std::uint64_t id : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [id](const TimerEntry& t) { return t.id == id; });
        if (it == timers_.end())
            continue;
        // The next tick counts from now, so a late pump does not fire a burst.
        it->due = Clock::now() + it->interval;
        // The new due time is stored before the call because onTimer may change timers_ and leave
        // the iterator dangling.
        IPtr<Linux::ITimerHandler> handler = it->handler;
        handler->onTimer();
    }
}

void HostRunLoop::pollOnce(Clock::duration timeout)
{
    struct Source {
        bool plugIn;
        std::uint64_t id;
    };
    // Entry i of sources tells whom entry i of fds belongs to, so the two must grow together.
    std::vector<pollfd> fds;
    std::vector<Source> sources;
    for (const EventEntry& e : eventHandlers_) {
        fds.push_back(pollfd{e.fd, POLLIN, 0});
        sources.push_back(Source{true, e.id});
    }
    for (const HostWatch& w : hostWatches_) {
        fds.push_back(pollfd{w.fd, POLLIN, 0});
        sources.push_back(Source{false, static_cast<std::uint64_t>(w.id)});
    }

    // The cast drops fractions of a millisecond and the clamp caps one sleep at 1000 ms; a wait of
    // 2500 ms is spread over several passes of pump().
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    const int result = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(ms, 0, 1000)));
    if (result <= 0)
        return; // timeout, or EINTR: the caller loops anyway

    for (std::size_t i = 0; i < fds.size(); ++i) {
        // poll() reports POLLHUP and POLLERR even though only POLLIN was requested; passing them
        // on lets the handler notice a closed connection.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        if (sources[i].plugIn) {
            const std::uint64_t id = sources[i].id;
            auto it = std::find_if(eventHandlers_.begin(), eventHandlers_.end(),
                                   [id](const EventEntry& e) { return e.id == id; });
            if (it == eventHandlers_.end())
                continue;
            IPtr<Linux::IEventHandler> handler = it->handler;
            handler->onFDIsSet(fds[i].fd);
        } else {
            const int id = static_cast<int>(sources[i].id);
            auto it = std::find_if(hostWatches_.begin(), hostWatches_.end(),
                                   [id](const HostWatch& w) { return w.id == id; });
            if (it == hostWatches_.end())
                continue;
            // A copy is called, since the callback may unwatch itself and so destroy the stored
            // function while it runs.
            std::function<void()> callback = it->onReadable;
            callback();
        }
    }
}

void HostRunLoop::pump(std::chrono::milliseconds duration)
{
    const Clock::time_point end = Clock::now() + duration;
    do {
        fireDueTimers();
        Clock::time_point wakeUp = end;
        for (const TimerEntry& t : timers_)
            wakeUp = std::min(wakeUp, t.due);
        // A timer may have fallen due since wakeUp was computed; the negative difference then
        // becomes a poll without waiting.
        pollOnce(std::max(wakeUp - Clock::now(), Clock::duration::zero()));
    } while (Clock::now() < end);
    // Catches timers that fell due during the last poll.
    fireDueTimers();
}

} // namespace ambrel::host
