#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

struct pollfd;

namespace bridge
{

/** The readiness bits of one descriptor, as Socket::wait() and Poller report
    them: bit 0 when readable (or in error or hung up, so that the next recv
    reports it), bit 1 when writable. */
int readinessOf (short pollEvents) noexcept;

/** One wait over many sockets: the descriptors to watch are listed afresh
    before each wait, which keeps the poller free of registration state and
    portable (POSIX poll, on Linux and macOS alike). A few hundred
    descriptors cost a few microseconds per wait.
    One thread; allocates only while the list grows beyond its largest size. */
class Poller
{
public:
    Poller();
    ~Poller();

    /** Forgets the watched descriptors, keeping the storage. */
    void clear() noexcept;

    /** Watches `descriptor` for reading, and for writing too when asked;
        returns its slot. A negative descriptor is listed and never ready. */
    std::size_t watch (std::int64_t descriptor, bool wantWrite);

    /** Waits at most `timeoutMs` for any watched descriptor: the number
        ready, 0 on a time-out or an interrupted wait, -1 on failure. */
    int wait (int timeoutMs) noexcept;

    /** Waits at most `timeout` (a negative one: without end), to the
        microsecond where the system allows it (Linux), else to the
        millisecond followed by a sleep for the rest, which watches nothing
        (under a millisecond). Returns as wait() does. */
    int waitFor (std::chrono::nanoseconds timeout) noexcept;

    /** The readiness bits of the slot after the last wait(). */
    int readiness (std::size_t slot) const noexcept;

private:
    std::vector<pollfd> entries;
};

} // namespace bridge
