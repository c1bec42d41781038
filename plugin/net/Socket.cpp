/*
 * Makes non-blocking TCP connections to the loopback address and moves bytes over them, folding
 * errno into a few plain results. connectToLoopback() configures a descriptor, publishes it in the
 * Socket and starts the connect, leaving one still in progress to awaitConnected(). Publishing
 * comes first so that another thread can shut the descriptor down during that wait. A connect that
 * fails ends in closeSocket(), which empties the Socket before the number is closed.
 */
#include "net/Socket.h"

#include "net/Poller.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace bridge
{

namespace
{
#if defined(MSG_NOSIGNAL)
    // A closed peer must never end the host with SIGPIPE. Linux has only this
    // per-send flag; macOS has it too, and SO_NOSIGPIPE on the socket as well
    // (set in configure), so either alone would do there.
    constexpr int sendFlags = MSG_NOSIGNAL;
#else
    constexpr int sendFlags = 0;
#endif

    // EINPROGRESS is here for connect(), which reports it on a non-blocking socket while the
    // connection is still being made; send and recv share the test.
    bool wouldBlock (int error) noexcept
    {
        return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
    }

    bool configure (int fd) noexcept
    {
        const int flags = fcntl (fd, F_GETFL, 0);
        // O_NONBLOCK is added to the flags just read, since F_SETFL replaces the whole set.
        if (flags < 0 || fcntl (fd, F_SETFL, flags | O_NONBLOCK) != 0)
            return false;
        if (fcntl (fd, F_SETFD, FD_CLOEXEC) != 0)
            return false;

        const int on = 1;
#if defined(SO_NOSIGPIPE)
        if (setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0)
            return false;
#endif
        return setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
    }

    ConnectResult resultOf (int error) noexcept
    {
        if (error == 0)
            return ConnectResult::Connected;
        return error == ECONNREFUSED ? ConnectResult::Refused : ConnectResult::Failed;
    }

    /** Waits for a connect in progress: POLLOUT then SO_ERROR. */
    ConnectResult awaitConnected (int fd, const std::atomic<bool>& stopping, const Clock& clock) noexcept
    {
        const auto deadline = clock.milliseconds() + 2000.0;
        if (stopping.load())
            return ConnectResult::Failed;

        for (;;)
        {
            if (clock.milliseconds() >= deadline)
                return ConnectResult::NoAnswer;

            pollfd entry { fd, POLLOUT, 0 };
            // Waits in slices of 50 ms, so that a stop request or the deadline is noticed between
            // slices and not only when the socket changes.
            const int result = poll (&entry, 1, 50);

            if (result < 0 && errno != EINTR)
                return ConnectResult::Failed;

            if (result <= 0 || (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
            {
                if (stopping.load())
                    return ConnectResult::Failed;
                continue;
            }

            int error = 0;
            socklen_t length = sizeof error;
            // A connect that failed ends the poll too, so readiness alone proves nothing: SO_ERROR
            // holds the outcome, 0 for success.
            if (getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                return ConnectResult::Failed;
            return resultOf (error);
        }
    }
} // namespace

std::int64_t Socket::send (const void* data, std::size_t length) noexcept
{
    // A longer buffer goes out in part: of 3 MiB at most 1048576 bytes are taken, and the caller
    // goes on from the count returned.
    const auto result = ::send (static_cast<int> (fd.load()), data, std::min (length, maxSendBytes), sendFlags);
    if (result >= 0)
        return result;
    return wouldBlock (errno) ? 0 : -1;
}

std::int64_t Socket::recv (void* buffer, std::size_t capacity) noexcept
{
    const auto result = ::recv (static_cast<int> (fd.load()), buffer, capacity, 0);
    if (result > 0)
        return result;
    // On a stream, 0 means that the peer has closed its side. It becomes -1 because 0 tells
    // callers that nothing is waiting yet; `capacity` must therefore be above 0.
    if (result == 0)
        return -1;
    return wouldBlock (errno) ? 0 : -1;
}

int Socket::wait (bool wantWrite, int timeoutMs) noexcept
{
    const auto descriptor = fd.load();
    if (descriptor < 0)
        return -1;

    pollfd entry { static_cast<int> (descriptor), static_cast<short> (POLLIN | (wantWrite ? POLLOUT : 0)), 0 };
    if (poll (&entry, 1, timeoutMs) < 0)
        return errno == EINTR ? 0 : -1;

    return readinessOf (entry.revents);
}

void Socket::shutdown (int how) noexcept
{
    if (const auto descriptor = fd.load(); descriptor >= 0)
        ::shutdown (static_cast<int> (descriptor), how);
}

void closeSocket (Socket& socket, std::mutex& mutex) noexcept
{
    int retired = -1;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Only the swap needs the lock: once it holds -1, a shutdown() under the same mutex no
        // longer finds the number. A second call gets -1 and closes nothing.
        retired = socket.retire();
    }
    if (retired >= 0)
        ::close (retired);
}

ConnectResult connectToLoopback (Socket& socket, std::mutex& mutex, std::uint16_t port,
                                 const std::atomic<bool>& stopping, const Clock& clock) noexcept
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0)
        return ConnectResult::Failed;

    // The descriptor is not published yet, so no other thread can know it and a plain close is
    // enough.
    if (! configure (fd))
    {
        ::close (fd);
        return ConnectResult::Failed;
    }

    socket.publish (fd);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    // A refusal may come at once in errno or later through SO_ERROR; resultOf() maps both the same
    // way.
    auto result = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address) == 0
                      ? ConnectResult::Connected
                      : wouldBlock (errno) ? awaitConnected (fd, stopping, clock) : resultOf (errno);

    if (result != ConnectResult::Connected)
        closeSocket (socket, mutex);

    return result;
}

bool connectLoopback (Socket& socket, std::mutex& mutex, std::uint16_t port,
                      const std::atomic<bool>& stopping, const Clock& clock) noexcept
{
    return connectToLoopback (socket, mutex, port, stopping, clock) == ConnectResult::Connected;
}

} // namespace bridge
