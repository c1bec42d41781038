#include "net/Poller.h"

#include <cerrno>
#include <poll.h>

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

int Poller::readiness (std::size_t slot) const noexcept
{
    return readinessOf (entries[slot].revents);
}

} // namespace bridge
