#include "net/Wakeup.h"

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
 #include <sys/eventfd.h>
#endif

namespace bridge
{

namespace
{
#if ! defined(__linux__)
    /** macOS has neither eventfd nor pipe2: the flags follow the pipe. */
    bool makeCloseOnExecAndNonBlocking (int descriptor) noexcept
    {
        const int flags = ::fcntl (descriptor, F_GETFL);
        return flags >= 0 && ::fcntl (descriptor, F_SETFL, flags | O_NONBLOCK) == 0
               && ::fcntl (descriptor, F_SETFD, FD_CLOEXEC) == 0;
    }
#endif
} // namespace

Wakeup::Wakeup() noexcept
{
#if defined(__linux__)
    readEnd = writeEnd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
#else
    int ends[2];
    if (::pipe (ends) != 0)
        return;

    if (! makeCloseOnExecAndNonBlocking (ends[0]) || ! makeCloseOnExecAndNonBlocking (ends[1]))
    {
        ::close (ends[0]);
        ::close (ends[1]);
        return;
    }

    readEnd = ends[0];
    writeEnd = ends[1];
#endif
}

Wakeup::~Wakeup()
{
    if (writeEnd >= 0 && writeEnd != readEnd)
        ::close (writeEnd);
    if (readEnd >= 0)
        ::close (readEnd);
}

void Wakeup::signal() noexcept
{
    if (writeEnd < 0)
        return;

    // An eventfd adds the 8 bytes to its count; a pipe takes them as data.
    // When either is full the descriptor is readable already, so a write
    // that would block is not needed and fails harmlessly.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (writeEnd, &one, sizeof one);
}

void Wakeup::drain() noexcept
{
    if (readEnd < 0)
        return;

    // One read empties an eventfd; a pipe is read until it has nothing left.
    std::uint64_t taken[64];
    while (::read (readEnd, taken, sizeof taken) > 0)
    {
    }
}

} // namespace bridge
