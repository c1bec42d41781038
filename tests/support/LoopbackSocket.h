#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testing_support
{

/** A TCP socket whose connect returns at once (made non-blocking after
    creation, as every POSIX system allows), or -1. */
inline int nonBlockingSocket()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;

    const int flags = ::fcntl (fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

inline sockaddr_in loopbackAddress (std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

/** A listening socket on 127.0.0.1 at an ephemeral port. */
struct LoopbackListener
{
    explicit LoopbackListener (int backlog = 4)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        auto address = loopbackAddress (0);
        socklen_t length = sizeof address;
        ok = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0 && ::listen (fd, backlog) == 0
             && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0;
        port = ntohs (address.sin_port);
    }

    ~LoopbackListener() { ::close (fd); }
    LoopbackListener (const LoopbackListener&) = delete;
    LoopbackListener& operator= (const LoopbackListener&) = delete;

    int accept() const { return ::accept (fd, nullptr, nullptr); }

    /** The next connection within `ms`, or -1. */
    int accept (int ms) const
    {
        pollfd ready { fd, POLLIN, 0 };
        return ::poll (&ready, 1, ms) == 1 ? ::accept (fd, nullptr, nullptr) : -1;
    }

    int fd = -1;
    bool ok = false;
    std::uint16_t port = 0;
};

/** Connections that fill the accept queue of a listener that never accepts
    (made with a backlog of 0): further connects to it stay in progress, as
    the queue drops their requests. The caller closes them. */
inline std::vector<int> fillAcceptQueue (std::uint16_t port, int count = 8)
{
    std::vector<int> fillers;
    const auto address = loopbackAddress (port);
    for (int i = 0; i < count; ++i)
    {
        const int fd = nonBlockingSocket();
        ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address);
        fillers.push_back (fd);
    }
    return fillers;
}

} // namespace testing_support
