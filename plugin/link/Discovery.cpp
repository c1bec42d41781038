#include "link/Discovery.h"

#include "link/OwnFile.h"
#include "proto/JsonIn.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace bridge::proto
{

bool Discovery::sameInstanceAs (const Discovery& other) const noexcept
{
    return port == other.port && pid == other.pid && secret == other.secret;
}

} // namespace bridge::proto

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

    /** The "protocol" member: two integral numbers, 1 <= first <= second <= 65535. */
    bool readProtocol (const juce::var* value, proto::Discovery& out)
    {
        const auto* array = value != nullptr ? value->getArray() : nullptr;
        if (array == nullptr || array->size() != 2)
            return false;

        double bounds[2] {};
        for (int i = 0; i < 2; ++i)
        {
            const auto& element = array->getReference (i);
            if (! (element.isInt() || element.isInt64() || element.isDouble()))
                return false;
            bounds[i] = static_cast<double> (element);
            if (! std::isfinite (bounds[i]) || bounds[i] != std::floor (bounds[i]))
                return false;
        }

        if (bounds[0] < 1.0 || bounds[1] > 65535.0 || bounds[0] > bounds[1])
            return false;

        out.protocolLowest = static_cast<std::uint16_t> (bounds[0]);
        out.protocolHighest = static_cast<std::uint16_t> (bounds[1]);
        return true;
    }

    int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    bool decodeSecret (const std::string& text, proto::Secret& out)
    {
        if (text.size() != 2 * out.size())
            return false;

        for (std::size_t i = 0; i < out.size(); ++i)
        {
            const auto high = hexValue (text[2 * i]);
            const auto low = hexValue (text[2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            out[i] = static_cast<std::uint8_t> (high * 16 + low);
        }
        return true;
    }

    std::mutex folderOverrideLock;
    std::optional<std::string> folderOverride;

} // namespace

ScopedDiscoveryFolder::ScopedDiscoveryFolder (std::string folder)
{
    const std::lock_guard guard (folderOverrideLock);
    folderOverride = std::move (folder);
}

ScopedDiscoveryFolder::~ScopedDiscoveryFolder()
{
    const std::lock_guard guard (folderOverrideLock);
    folderOverride.reset();
}

std::string discoveryFolder()
{
    {
        const std::lock_guard guard (folderOverrideLock);
        if (folderOverride)
            return *folderOverride;
    }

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

std::string discoveryFilePath()
{
    const auto folder = discoveryFolder();
    return folder.empty() ? std::string() : folder + "/bridge.json";
}

namespace
{
    /** The record, or nothing with `problem` naming the first fault: the
        JSON's, or the first key that is missing or breaks its rules. */
    std::optional<proto::Discovery> parseExplained (const std::string& text, std::string& problem)
    {
        proto::JsonIn in (text.data(), text.size());
        if (! in.error().empty())
        {
            problem = in.error();
            return std::nullopt;
        }

        proto::Discovery record;
        std::int64_t port = 0;
        std::string secret;

        if (! readProtocol (in.member ("protocol"), record))
            problem = "protocol";
        else if (! in.integer ("port", 1, 65535, port) || ! in.text ("secret", 2 * record.secret.size(), secret)
                 || ! in.integer ("pid", 1, 2147483647, record.pid) || ! in.text ("version", 32, record.version))
            problem = in.error();
        else if (! decodeSecret (secret, record.secret))
            problem = "secret";
        else
            problem.clear();

        if (! problem.empty())
            return std::nullopt;

        record.port = static_cast<std::uint16_t> (port);
        return record;
    }
} // namespace

std::optional<proto::Discovery> parseDiscovery (const std::string& text)
{
    std::string problem;
    return parseExplained (text, problem);
}

std::string discoveryProblem (const std::string& text)
{
    std::string problem;
    parseExplained (text, problem);
    return problem;
}

bool processIsAlive (std::int64_t pid) noexcept
{
    if (pid <= 0 || pid > 2147483647)
        return false;
    return kill (static_cast<pid_t> (pid), 0) == 0 || errno == EPERM;
}

DiscoveryLookup lookUpDiscovery()
{
    const auto path = discoveryFilePath();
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

std::optional<proto::Discovery> readDiscovery()
{
    return lookUpDiscovery().app;
}

} // namespace bridge
