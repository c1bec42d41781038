#include "link/OwnFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bridge
{

namespace
{
    /** Closes the descriptor however the read ends. */
    struct Descriptor
    {
        explicit Descriptor (int d) noexcept : fd (d) {}
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        const int fd;
    };

    bool isOwnRegularFile (const struct stat& info) noexcept
    {
        return S_ISREG (info.st_mode) && info.st_uid == geteuid() && (info.st_mode & S_IWOTH) == 0;
    }

    /** Up to `count` bytes, fewer only at the end of the file; nothing on an error. */
    std::optional<std::string> readUpTo (int fd, std::size_t count)
    {
        std::string text (count, '\0');
        std::size_t done = 0;

        while (done < count)
        {
            const auto got = ::read (fd, text.data() + done, count - done);

            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;

            done += static_cast<std::size_t> (got);
        }

        text.resize (done);
        return text;
    }
} // namespace

std::optional<std::string> readOwnFile (const std::string& path, std::size_t limit)
{
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
    // O_NOFOLLOW: a link planted at the path is refused, not followed.
    const Descriptor file (::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0)
        return std::nullopt;

    struct stat info {};
    if (::fstat (file.fd, &info) != 0 || ! isOwnRegularFile (info) || info.st_size < 0
        || static_cast<std::size_t> (info.st_size) > limit)
        return std::nullopt;

    // One byte past the limit tells a file that grew since fstat.
    auto text = readUpTo (file.fd, limit + 1);
    if (! text || text->size() > limit)
        return std::nullopt;

    return text;
}

} // namespace bridge
