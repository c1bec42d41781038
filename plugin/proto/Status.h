#pragma once

#include "proto/Transport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bridge::proto
{

/** A set of changes to report; an absent field means "unchanged". */
struct StatusPatch
{
    std::optional<std::string> role;
    std::optional<std::optional<std::string>> pair;    ///< present-but-none is sent as null
    std::optional<std::optional<std::string>> project; ///< present-but-none is sent as null
    std::optional<std::string> name;
    std::optional<double> rate;
    std::optional<std::int32_t> channels;
    std::optional<std::int32_t> maxFrames;
    std::optional<std::uint64_t> frame;
    std::optional<Transport> transport;

    bool empty() const noexcept;
};

/** The status JSON: exactly the present fields, keys in the order "role",
    "pair", "name", "project", "rate", "channels", "maxFrames", "frame",
    "transport"; texts cut before escaping. Allocates. */
std::string statusJson (const StatusPatch& patch);

} // namespace bridge::proto
