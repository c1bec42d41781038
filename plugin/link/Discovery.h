#pragma once

#include "proto/Handshake.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bridge::proto
{

/** What a valid discovery file says about the running application. */
struct Discovery
{
    std::uint16_t protocolLowest = 0;
    std::uint16_t protocolHighest = 0;
    std::uint16_t port = 0;
    Secret secret {};
    std::int64_t pid = 0;
    std::string version; ///< at most 32 bytes

    /** The same application instance: equal port, pid and secret. The
        protocol range and the version play no part. */
    bool sameInstanceAs (const Discovery& other) const noexcept;
};

} // namespace bridge::proto

namespace bridge
{

/** The largest discovery file read; a larger one counts as absent. */
constexpr std::int64_t maxDiscoveryFileSize = 4096;

/** The folder the application announces itself in, under the user's home:
    "Library/Application Support/Quorvane/Sonderine Bridge" on macOS; on Linux
    "Quorvane/Sonderine Bridge" under $XDG_CONFIG_HOME, or ~/.config when that
    is unset or empty. The home comes from HOME, then the password database;
    on macOS the other way round, since a sandboxed host's HOME is its
    container.
    Empty when no home can be found. Built fresh on every call; allocates. */
std::string discoveryFolder();

/** For tests: while one lives, discoveryFolder() returns the given folder
    instead of the user's. On macOS the home comes from the password database,
    which a test cannot point elsewhere the way it can set HOME. One at a
    time; any thread but the audio thread. */
class ScopedDiscoveryFolder
{
public:
    explicit ScopedDiscoveryFolder (std::string folder);
    ~ScopedDiscoveryFolder();
    ScopedDiscoveryFolder (const ScopedDiscoveryFolder&) = delete;
    ScopedDiscoveryFolder& operator= (const ScopedDiscoveryFolder&) = delete;
};

/** discoveryFolder() + "/bridge.json", or empty. */
std::string discoveryFilePath();

/** Validates the text of a discovery file; nothing on the first failing key.
    Checks no process. Any thread; allocates. */
std::optional<proto::Discovery> parseDiscovery (const std::string& text);

/** Why parseDiscovery() refuses `text`: the JSON's fault ("not JSON", "not
    a JSON object", "not UTF-8") or the first key that is missing or breaks
    its rules ("protocol", "port", "secret", "pid", "version"); empty when the
    text is valid. Any thread; allocates. */
std::string discoveryProblem (const std::string& text);

/** Whether a process with this id exists (also when it belongs to another user). */
bool processIsAlive (std::int64_t pid) noexcept;

/** What a look at the discovery file found: the running application, or
    nothing, and whether the file was there but could not be opened for lack
    of permission, which inside a plug-in host is what a sandbox does. */
struct DiscoveryLookup
{
    std::optional<proto::Discovery> app;
    bool notPermitted = false;
};

/** Reads, validates and checks the liveness of the discovery file. No
    application on any failure: a missing, oversized, malformed or stale file
    all mean that none runs, and so does anything at the path that is not a
    regular file of this user's that others cannot write (see readOwnFile).
    No state is kept between calls. Any thread but the audio thread;
    allocates. */
DiscoveryLookup lookUpDiscovery();

/** lookUpDiscovery()'s application alone. */
std::optional<proto::Discovery> readDiscovery();

} // namespace bridge
