#pragma once

#include "proto/Version.h"

#include <string>

namespace bridge::proto
{

/** Who a bridge is: what every Hello it sends says of it. */
struct BridgeIdentity
{
    std::string plugin = bridgeVersion;
    std::string build = "release";
    std::string format = "vst3";
    std::string hostName;
    std::string hostVersion;
    std::string id;
    std::string role = "live";
    std::string name;

    bool operator== (const BridgeIdentity&) const = default;
};

} // namespace bridge::proto
