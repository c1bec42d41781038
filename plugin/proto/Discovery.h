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

/** Validates the text of a discovery file; nothing on the first failing key.
    Checks no process. Any thread; allocates. */
std::optional<proto::Discovery> parseDiscovery (const std::string& text);

/** Why parseDiscovery() refuses `text`: the JSON's fault ("not JSON", "not
    a JSON object", "not UTF-8") or the first key that is missing or breaks
    its rules ("protocol", "port", "secret", "pid", "version"); empty when the
    text is valid. Any thread; allocates. */
std::string discoveryProblem (const std::string& text);

} // namespace bridge
