#include "net/DiscoveryLookup.h"

#include "net/OwnFile.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace bridge
{

namespace
{
    std::string homeFromEnvironment()
    {
        const char* home = std::getenv ("HOME");
        return home != nullptr ? home : "";
    }

    /** Read once: the user's home does not move while the host runs, and the
        reentrant call leaves alone the buffer that getpwuid shares with every
        other thread of the host. */
    std::string homeFromPasswordDatabase()
    {
        static const std::string home = [] {
            std::vector<char> buffer (16384);
            passwd entry {};
            passwd* found = nullptr;
            if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
                || found->pw_dir == nullptr)
                return std::string();
            return std::string (found->pw_dir);
        }();
        return home;
    }

    /** The user's home folder. On Apple the password database comes first: a
        sandboxed host's HOME is its container, where the application's file
        never is. Elsewhere HOME comes first, as users and tests expect. */
    std::string homeDirectory()
    {
#if defined(__APPLE__)
        auto home = homeFromPasswordDatabase();
        return home.empty() ? homeFromEnvironment() : home;
#else
        auto home = homeFromEnvironment();
        return home.empty() ? homeFromPasswordDatabase() : home;
#endif
    }

} // namespace

std::string discoveryFolder()
{
    const auto home = homeDirectory();

#if defined(__APPLE__)
    if (home.empty())
        return {};
    return home + "/Library/Application Support/Quorvane/Sonderine Bridge";
#else
    std::string base;
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
        base = config;
    else if (! home.empty())
        base = home + "/.config";
    else
        return {};
    return base + "/Quorvane/Sonderine Bridge";
#endif
}

std::string discoveryFilePath (const std::string& folder)
{
    return folder.empty() ? std::string() : folder + "/bridge.json";
}

bool processIsAlive (std::int64_t pid) noexcept
{
    if (pid <= 0 || pid > 2147483647)
        return false;
    return kill (static_cast<pid_t> (pid), 0) == 0 || errno == EPERM;
}

DiscoveryLookup lookUpDiscovery (const std::string& folder)
{
    const auto path = discoveryFilePath (folder);
    if (path.empty())
        return {};

    const auto read = inspectOwnFile (path, static_cast<std::size_t> (maxDiscoveryFileSize));
    if (! read.text)
        return { std::nullopt, read.problem == FileProblem::NotPermitted };

    auto record = parseDiscovery (*read.text);
    if (! record || ! processIsAlive (record->pid))
        return {};

    return { std::move (record), false };
}

std::optional<proto::Discovery> readDiscovery (const std::string& folder)
{
    return lookUpDiscovery (folder).app;
}

} // namespace bridge
