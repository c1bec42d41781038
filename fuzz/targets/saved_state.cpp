// The saved state a host hands back to setStateInformation: whatever a
// project file holds, possibly written by another plug-in or damaged.

#include "support/Require.h"

#include "proto/SavedStateReader.h"
#include "proto/Hello.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX)
        return 0;

    if (const auto id = bridge::idFromSavedState (data, static_cast<int> (size)))
        fuzz::require (bridge::proto::isBridgeId (*id), "a restored id is a bridge id");
    return 0;
}
