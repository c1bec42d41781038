#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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

} // namespace testing_support
