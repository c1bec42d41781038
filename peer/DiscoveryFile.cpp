#include "DiscoveryFile.h"

#include "Hex.h"
#include "OutputFile.h"

#include "net/DiscoveryLookup.h"
#include "net/OwnFile.h"
#include "proto/JsonWriter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peer
{

namespace
{
    /** The folder of the secret must be a real folder of this user's, not a
        link to one, that nobody else can even list: one left with wider
        permissions is narrowed, one of another user's is refused. */
    bool makePrivate (const std::string& folder)
    {
        const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat info {};
        const bool isPrivate = ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid()
                               && ((info.st_mode & 0777) == 0700 || ::fchmod (fd, 0700) == 0);
        ::close (fd);
        return isPrivate;
    }

    bool writeAll (int fd, const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size())
        {
            const auto n = ::write (fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t> (n);
        }
        return true;
    }
} // namespace

DiscoveryFile::DiscoveryFile (std::string folder, std::uint16_t lowest, std::uint16_t highest, std::uint16_t port,
                              const bridge::proto::Secret& secret, const std::string& version)
    : filePath (folder)
{
    filePath += "/bridge.json";
    using namespace bridge::proto;
    bool first = true;
    text.assign (1, '{');
    json::key (text, first, "protocol");
    text += '[';
    json::integer (text, lowest);
    text += ',';
    json::integer (text, highest);
    text += ']';
    json::key (text, first, "port");
    json::integer (text, port);
    json::key (text, first, "secret");
    json::str (text, toHex (secret.data(), secret.size()));
    json::key (text, first, "pid");
    json::integer (text, getpid());
    json::key (text, first, "version");
    json::str (text, version);
    text += "}\n";

    if (makeFolders (folder) != 0 || ! makePrivate (folder))
        return;

    std::string temporary = filePath;
    temporary += ".XXXXXX";
    // A new file of the user's (0600, O_EXCL), renamed over the name: a link
    // planted at bridge.json is replaced, never written through.
    const int fd = mkstemp (temporary.data());
    if (fd < 0)
        return;

    const bool complete = fchmod (fd, 0600) == 0 && writeAll (fd, text) && fsync (fd) == 0;
    ::close (fd);

    ok = complete && std::rename (temporary.c_str(), filePath.c_str()) == 0;
    if (! ok)
        ::unlink (temporary.c_str());
}

DiscoveryFile::~DiscoveryFile()
{
    // A newer peer may have replaced the file since: only our own goes.
    if (ok && bridge::readOwnFile (filePath, text.size()) == text)
        ::unlink (filePath.c_str());
}

} // namespace peer
