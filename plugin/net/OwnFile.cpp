#include "net/OwnFile.h"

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

    const char* typeOf (mode_t mode) noexcept
    {
        if (S_ISREG (mode))
            return "file";
        if (S_ISDIR (mode))
            return "folder";
        if (S_ISFIFO (mode))
            return "FIFO";
        if (S_ISSOCK (mode))
            return "socket";
        return "device";
    }

    FileFacts factsOf (const struct stat& info)
    {
        return { true, typeOf (info.st_mode), static_cast<std::int64_t> (info.st_size),
                 static_cast<std::uint32_t> (info.st_uid), static_cast<std::uint32_t> (info.st_mode & 07777) };
    }

    /** What keeps the opened file from being read, judged on its descriptor. */
    FileProblem problemWith (const struct stat& info, std::size_t limit) noexcept
    {
        if (! S_ISREG (info.st_mode))
            return FileProblem::NotRegular;
        if (info.st_uid != geteuid())
            return FileProblem::OtherOwner;
        if ((info.st_mode & S_IWOTH) != 0)
            return FileProblem::WritableByOthers;
        if (info.st_size < 0 || static_cast<std::size_t> (info.st_size) > limit)
            return FileProblem::TooLong;
        return FileProblem::None;
    }

    FileProblem problemOpening (int error) noexcept
    {
        if (error == ENOENT || error == ENOTDIR)
            return FileProblem::Missing;
        if (error == ELOOP)
            return FileProblem::Link;
        if (error == EACCES || error == EPERM)
            return FileProblem::NotPermitted;
        return FileProblem::Unopenable;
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

OwnFileRead inspectOwnFile (const std::string& path, std::size_t limit)
{
    OwnFileRead result;

    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
    // O_NOFOLLOW: a link planted at the path is refused, not followed.
    const Descriptor file (::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0)
    {
        result.problem = problemOpening (errno);
        return result;
    }

    struct stat info {};
    if (::fstat (file.fd, &info) != 0)
    {
        result.problem = FileProblem::ReadFailed;
        return result;
    }

    result.facts = factsOf (info);
    result.problem = problemWith (info, limit);
    if (result.problem != FileProblem::None)
        return result;

    // One byte past the limit tells a file that grew since fstat.
    auto text = readUpTo (file.fd, limit + 1);
    if (! text)
        result.problem = FileProblem::ReadFailed;
    else if (text->size() > limit)
        result.problem = FileProblem::TooLong;
    else
        result.text = std::move (text);

    return result;
}

std::optional<std::string> readOwnFile (const std::string& path, std::size_t limit)
{
    return inspectOwnFile (path, limit).text;
}

} // namespace bridge
