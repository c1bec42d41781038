#include "LoopbackConnect.h"

#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>

namespace
{
bool connected (int fd, std::uint16_t port, int timeoutMs)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;

    pollfd entry { fd, POLLOUT, 0 };
    int error = 0;
    socklen_t length = sizeof error;
    return poll (&entry, 1, timeoutMs) == 1 && getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool makeBlocking (int fd)
{
    const int flags = ::fcntl (fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}
} // namespace

int connectWithin (std::uint16_t port, int timeoutMs)
{
    const int fd = testing_support::nonBlockingSocket();
    if (fd < 0)
        return -1;
    if (connected (fd, port, timeoutMs) && makeBlocking (fd))
        return fd;
    ::close (fd);
    return -1;
}
