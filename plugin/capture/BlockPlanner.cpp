#include "capture/BlockPlanner.h"

#include "proto/Jumps.h"

namespace bridge
{

using proto::Host;

bool BlockPlanner::transportDue (const Block& block, double sampleRate) const noexcept
{
    const auto& host = *block.host;
    const auto frameStart = block.frame;

    if (! haveLast)
        return true;

    if (((host.flags ^ lastHost.flags) & ~Host::restart) != 0)
        return true;

    if (host.bpm != lastHost.bpm || host.loopStart != lastHost.loopStart || host.loopEnd != lastHost.loopEnd
        || host.timeSigNumerator != lastHost.timeSigNumerator || host.timeSigDenominator != lastHost.timeSigDenominator)
        return true;

    if (! host.has (Host::hasSamples | Host::hasSeconds | Host::hasPpq))
        return false;

    // A transport that is not playing should not move at all.
    const auto previousFrame = host.has (Host::playing) ? lastFrame : frameStart;
    return proto::jumps (lastHost, previousFrame, host, frameStart, sampleRate, lastBpm);
}

void BlockPlanner::remember (const Block& block) noexcept
{
    lastHost = *block.host;
    lastFrame = block.frame;
    haveLast = true;

    if (lastHost.has (Host::hasBpm))
        lastBpm = lastHost.bpm;
}

} // namespace bridge
