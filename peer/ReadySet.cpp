#include "ReadySet.h"

#include "net/Poller.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/epoll.h>
#endif

namespace peer
{

namespace
{
    short pollEventsFor (bool read, bool write) noexcept
    {
        return static_cast<short> ((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    }

#if defined(__linux__)
    /** Most events taken from one wait; the rest stay ready for the next. */
    constexpr int eventsPerWait = 256;

    epoll_event eventFor (std::uint64_t token, bool read, bool write) noexcept
    {
        epoll_event event {};
        event.events = (read ? static_cast<std::uint32_t> (EPOLLIN | EPOLLRDHUP) : 0u) | (write ? static_cast<std::uint32_t> (EPOLLOUT) : 0u);
        event.data.u64 = token;
        return event;
    }

    int readinessOfEvent (std::uint32_t events) noexcept
    {
        int result = 0;
        if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0)
            result |= 1;
        if ((events & EPOLLOUT) != 0)
            result |= 2;
        return result;
    }
#endif
} // namespace

ReadySet::ReadySet (Kind kind)
{
#if defined(__linux__)
    if (kind == Kind::System)
    {
        usesEvents = true;
        eventFd = ::epoll_create1 (EPOLL_CLOEXEC);
    }
#else
    (void) kind;
#endif
}

ReadySet::~ReadySet()
{
    if (eventFd >= 0)
        ::close (eventFd);
}

bool ReadySet::isValid() const noexcept
{
    return ! usesEvents || eventFd >= 0;
}

bool ReadySet::add (int descriptor, std::uint64_t token, bool read, bool write)
{
    if (descriptor < 0 || ! isValid())
        return false;
    readyList.resize (std::max (readyList.size(), watched + 1));

#if defined(__linux__)
    if (usesEvents)
    {
        auto event = eventFor (token, read, write);
        if (::epoll_ctl (eventFd, EPOLL_CTL_ADD, descriptor, &event) != 0)
            return false;
        ++watched;
        return true;
    }
#endif
    entries.push_back (pollfd { descriptor, pollEventsFor (read, write), 0 });
    tokens.push_back (token);
    ++watched;
    return true;
}

bool ReadySet::change (int descriptor, std::uint64_t token, bool read, bool write) noexcept
{
#if defined(__linux__)
    if (usesEvents)
    {
        auto event = eventFor (token, read, write);
        return ::epoll_ctl (eventFd, EPOLL_CTL_MOD, descriptor, &event) == 0;
    }
#endif
    const auto slot = slotOf (descriptor);
    if (slot == entries.size())
        return false;
    entries[slot].events = pollEventsFor (read, write);
    tokens[slot] = token;
    return true;
}

void ReadySet::remove (int descriptor) noexcept
{
#if defined(__linux__)
    if (usesEvents)
    {
        if (::epoll_ctl (eventFd, EPOLL_CTL_DEL, descriptor, nullptr) == 0)
            --watched;
        return;
    }
#endif
    // The last entry takes the removed one's slot: nothing else moves.
    const auto slot = slotOf (descriptor);
    if (slot == entries.size())
        return;
    entries[slot] = entries.back();
    tokens[slot] = tokens.back();
    entries.pop_back();
    tokens.pop_back();
    --watched;
}

std::size_t ReadySet::slotOf (int descriptor) const noexcept
{
    const auto found = std::find_if (entries.begin(), entries.end(), [descriptor] (const pollfd& e) { return e.fd == descriptor; });
    return static_cast<std::size_t> (found - entries.begin());
}

int ReadySet::wait (int timeoutMs) noexcept
{
    if (! isValid())
        return -1;
    return usesEvents ? waitEvents (timeoutMs) : waitKeptPoll (timeoutMs);
}

int ReadySet::waitEvents (int timeoutMs) noexcept
{
#if defined(__linux__)
    epoll_event events[eventsPerWait];
    const auto most = static_cast<int> (std::min<std::size_t> (eventsPerWait, std::max<std::size_t> (1, readyList.size())));
    const int count = ::epoll_wait (eventFd, events, most, timeoutMs);
    if (count < 0)
        return errno == EINTR ? 0 : -1;
    for (int i = 0; i < count; ++i)
        readyList[static_cast<std::size_t> (i)] = { events[i].data.u64, readinessOfEvent (events[i].events) };
    return count;
#else
    (void) timeoutMs;
    return -1;
#endif
}

int ReadySet::waitKeptPoll (int timeoutMs) noexcept
{
    const int count = ::poll (entries.data(), static_cast<nfds_t> (entries.size()), timeoutMs);
    if (count < 0)
        return errno == EINTR ? 0 : -1;

    int found = 0;
    for (std::size_t slot = 0; slot < entries.size() && found < count; ++slot)
        if (entries[slot].revents != 0)
            readyList[static_cast<std::size_t> (found++)] = { tokens[slot], bridge::readinessOf (entries[slot].revents) };
    return found;
}

} // namespace peer
