// The text of the discovery file, which any process of the user can write:
// the plug-in validates it before connecting anywhere.

#include "support/MessageChecks.h"
#include "support/Require.h"

#include "proto/Discovery.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto record = bridge::parseDiscovery (std::string (reinterpret_cast<const char*> (data), size));
    if (! record)
        return 0;

    fuzz::require (record->protocolLowest >= 1 && record->protocolLowest <= record->protocolHighest,
                   "a protocol range of versions from 1");
    fuzz::require (record->port >= 1, "a port to connect to");
    fuzz::require (record->pid >= 1 && record->pid <= 2147483647, "a process id");
    fuzz::requireBoundedText (record->version, 32, "the application's version");
    fuzz::require (record->sameInstanceAs (*record), "a record is its own instance");
    return 0;
}
