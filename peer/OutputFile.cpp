#include "OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peer
{

namespace
{
    constexpr int freshNameAttempts = 100;
} // namespace

int createNewFile (const std::string& path)
{
    // O_EXCL fails on any name that exists, a link included, so nothing is
    // followed or truncated; O_NOFOLLOW says the same where O_EXCL is weak.
    return ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int replaceFile (const std::string& path)
{
    if (::unlink (path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return createNewFile (path);
}

int createFreshFile (const std::string& stem, const std::string& extension, std::string& path)
{
    for (int attempt = 1; attempt <= freshNameAttempts; ++attempt)
    {
        path = attempt == 1 ? stem + extension : stem + "-" + std::to_string (attempt) + extension;
        const int fd = createNewFile (path);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return -1;
}

int makeFolders (const std::string& folder)
{
    for (std::size_t at = 1; at <= folder.size(); ++at)
    {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const auto prefix = folder.substr (0, at);
        if (::mkdir (prefix.c_str(), 0700) == 0)
            continue;
        const int problem = errno;
        // A folder that stands may answer EACCES or EROFS instead of EEXIST.
        struct stat info {};
        if (::stat (prefix.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
            continue;
        return problem == EEXIST ? ENOTDIR : problem;
    }
    return 0;
}

std::FILE* writingStream (int fd)
{
    if (fd < 0)
        return nullptr;
    auto* stream = ::fdopen (fd, "w");
    if (stream == nullptr)
        ::close (fd);
    return stream;
}

} // namespace peer
