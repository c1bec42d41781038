#pragma once

#include "Options.h"

#include "proto/Handshake.h"

#include <functional>
#include <string>

namespace peer
{

/** Hooks the server gives each connection. */
struct ConnectionContext
{
    const Options& options;
    const bridge::proto::Secret& secret;
    std::function<double()> nowMs;
    std::function<void (const std::string& eventJson)> log; ///< one JSON object per call
    std::function<bool()> admit;                           ///< false when the limit is reached
};

} // namespace peer
