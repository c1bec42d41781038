#pragma once

#include "proto/Discovery.h"

#include <cstdint>
#include <optional>
#include <string>


namespace bridge
{

/** The folder the application announces itself in, under the user's home:
    "Library/Application Support/Quorvane/Sonderine Bridge" on macOS; on Linux
    "Quorvane/Sonderine Bridge" under $XDG_CONFIG_HOME, or ~/.config when that
    is unset or empty. The home comes from HOME, then the password database;
    on macOS the other way round, since a sandboxed host's HOME is its
    container.
    Empty when no home can be found. Built fresh on every call; allocates. */
std::string discoveryFolder();

/** `folder` + "/bridge.json", or empty for an empty folder. */
std::string discoveryFilePath (const std::string& folder = discoveryFolder());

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
    `folder` is where to look: the user's unless a caller (a tool's
    --discovery-dir, a test) names another. No state is kept between calls.
    Any thread but the audio thread; allocates. */
DiscoveryLookup lookUpDiscovery (const std::string& folder = discoveryFolder());

/** lookUpDiscovery()'s application alone. */
std::optional<proto::Discovery> readDiscovery (const std::string& folder = discoveryFolder());

} // namespace bridge
