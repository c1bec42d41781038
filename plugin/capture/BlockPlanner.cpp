/*
 * Saves the baseline that transportDue() checks later blocks against.
 */
#include "capture/BlockPlanner.h"

namespace bridge
{

using proto::Host;

void BlockPlanner::remember (const Block& block) noexcept
{
    lastHost = *block.host;
    lastFrame = block.frame;
    haveLast = true;

    // A block without a tempo leaves the last known one for proto::jumps().
    if (lastHost.has (Host::hasBpm))
        lastBpm = lastHost.bpm;
}

} // namespace bridge
