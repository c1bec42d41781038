#pragma once

#include "proto/Handshake.h"

#include <cstdint>
#include <string>

namespace peer
{

/** The announcement that lets bridges find this peer: written atomically
    (temporary file, then rename) with owner-only permissions, and removed
    again by the destructor if it is still ours. */
class DiscoveryFile
{
public:
    DiscoveryFile (std::string folder, std::uint16_t lowest, std::uint16_t highest, std::uint16_t port,
                   const bridge::proto::Secret& secret, const std::string& version);
    ~DiscoveryFile();

    bool written() const noexcept { return ok; }
    const std::string& path() const noexcept { return filePath; }

    DiscoveryFile (const DiscoveryFile&) = delete;
    DiscoveryFile& operator= (const DiscoveryFile&) = delete;

private:
    std::string filePath;
    std::string text;
    bool ok = false;
};

} // namespace peer
