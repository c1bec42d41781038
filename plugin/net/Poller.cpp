/*
 * Keeps a list of pollfd entries and hands it whole to the system for each wait. A round is
 * clear(), watch() for each descriptor, wait() or waitFor(), then readiness() with the slots that
 * watch() returned. The system writes its answers into the same entries, so the list must stay
 * unchanged until they are read, and a slot means nothing after clear().
 */
#include "net/Poller.h"

#include <cerrno>
#include <poll.h>
#include <thread>
#include <time.h>

namespace bridge
{

int readinessOf (short pollEvents) noexcept
{
    int result = 0;
    if ((pollEvents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0)
        result |= 1;
    if ((pollEvents & POLLOUT) != 0)
        result |= 2;
    return result;
}

// Defined here because the vector needs the complete pollfd, which the header only declares.
Poller::Poller() = default;
Poller::~Poller() = default;

void Poller::clear() noexcept
{
    entries.clear();
}

std::size_t Poller::watch (std::int64_t descriptor, bool wantWrite)
{
    // poll() skips negative descriptors, leaving their events at zero.
    const auto events = static_cast<short> (POLLIN | (wantWrite ? POLLOUT : 0));
    entries.push_back (pollfd { descriptor >= 0 ? static_cast<int> (descriptor) : -1, events, 0 });
    return entries.size() - 1;
}

int Poller::wait (int timeoutMs) noexcept
{
    const int ready = poll (entries.data(), static_cast<nfds_t> (entries.size()), timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    return ready;
}

int Poller::waitFor (std::chrono::nanoseconds timeout) noexcept
{
    if (timeout < std::chrono::nanoseconds::zero())
        return wait (-1);

#if defined(__linux__)
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (timeout);
    // What is left after whole seconds fits tv_nsec: 1.5 ms gives 0 s and 1500000 ns.
    const timespec limit { static_cast<time_t> (seconds.count()), static_cast<long> ((timeout - seconds).count()) };
    const int ready = ppoll (entries.data(), static_cast<nfds_t> (entries.size()), &limit, nullptr);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    return ready;
#else
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The cast rounds down: 2.7 ms polls for 2 ms, then sleeps until the full time.
    const int ready = wait (static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (timeout).count()));
    if (ready == 0)
        std::this_thread::sleep_until (until);
    return ready;
#endif
}

int Poller::readiness (std::size_t slot) const noexcept
{
    return readinessOf (entries[slot].revents);
}

} // namespace bridge
