#pragma once

#include "net/Clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace bridge
{

/** One TCP descriptor, -1 when there is none. It does not own the descriptor:
    the Link thread opens and closes it, and it or the session thread, one at
    a time, sends and receives on it; other threads may only shut it down,
    under the Link's socket mutex, to wake whichever thread is blocked on it.
    Never allocates; every call is one system call at most. */
class Socket
{
public:
    /** The most one send call passes. */
    static constexpr std::size_t maxSendBytes = 1 << 20;

    std::int64_t descriptor() const noexcept { return fd.load(); }

    /** Link thread: makes a new descriptor visible to shutdown(). */
    void publish (int descriptor) noexcept { fd.store (descriptor); }

    /** Link thread, under the socket mutex: takes the descriptor out (the
        caller then closes it) and leaves -1. */
    int retire() noexcept { return static_cast<int> (fd.exchange (-1)); }

    /** Bytes sent; 0 when the call would block; -1 on failure. A closed peer
        never raises SIGPIPE. */
    std::int64_t send (const void* data, std::size_t length) noexcept;

    /** Bytes read; 0 when nothing is waiting; -1 when the peer closed or on failure. */
    std::int64_t recv (void* buffer, std::size_t capacity) noexcept;

    /** One poll: -1 without a descriptor or on failure, 0 on EINTR; else bit 0
        when readable (or in error or hung up, so the next recv reports it),
        bit 1 when writable. */
    int wait (bool wantWrite, int timeoutMs) noexcept;

    /** Any thread, under the socket mutex: shuts the descriptor down (SHUT_RD,
        SHUT_WR or SHUT_RDWR) if there is one. */
    void shutdown (int how) noexcept;

private:
    std::atomic<std::int64_t> fd { -1 };
};

/** Closes whatever descriptor `socket` holds, swapping it out under `mutex`
    first so that no other thread can shut down a reused number. */
void closeSocket (Socket& socket, std::mutex& mutex) noexcept;

/** How a connect ended. */
enum class ConnectResult
{
    Connected,
    Refused,  ///< nothing listens on the port
    NoAnswer, ///< the connection was not made within 2 s
    Failed,   ///< no socket, another error, or a stop request
};

/** connectLoopback(), saying how the connect ended. Link thread. */
ConnectResult connectToLoopback (Socket& socket, std::mutex& mutex, std::uint16_t port,
                                 const std::atomic<bool>& stopping, const Clock& clock) noexcept;

/** Opens a non-blocking, close-on-exec TCP socket without SIGPIPE and with
    TCP_NODELAY, publishes it in `socket` and connects it to 127.0.0.1:port,
    waiting at most 2 s (on `clock`) for the connection to complete. On
    failure the socket is closed again. Link thread. */
bool connectLoopback (Socket& socket, std::mutex& mutex, std::uint16_t port,
                      const std::atomic<bool>& stopping, const Clock& clock) noexcept;

} // namespace bridge
