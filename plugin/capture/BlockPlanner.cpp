#include "capture/BlockPlanner.h"

#include "proto/Jumps.h"

namespace bridge
{

using proto::Host;

namespace
{
/** Stopped: the host gave a position, and it is neither playing nor rendering offline. */
bool isStopped (const Host& host) noexcept
{
    return host.has (Host::known) && ! host.has (Host::playing) && ! host.has (Host::offline);
}
} // namespace

BlockPlanner::Block BlockPlanner::begin (Capture& capture, const Host& host, std::uint32_t frames, int channels) noexcept
{
    const auto frameStart = framesTotal;
    framesTotal += frames;
    capture.publish (framesTotal, host);

    const auto prepared = capture.takePrepared();
    const auto resetPending = capture.takeReset();
    const auto playing = host.has (Host::playing);

    std::uint32_t flags = 0;
    if (prepared || (resetPending && ! (playing && wasPlaying)))
        flags |= RecordHeader::discontinuity;
    if (playing && ! wasPlaying)
        flags |= RecordHeader::started;

    const auto stopped = isStopped (host);
    const auto stopEntered = stopped && ! wasStopped;
    if (stopEntered)
    {
        ++stopSerial;
        stopFrame = frameStart;
    }

    wasPlaying = playing;
    wasStopped = stopped;

    // A ring's contents may have been lost with it (a prepare that replaced
    // a ring nobody had read yet): the first block of a new ring says
    // everything about the transport again.
    if (prepared)
        haveLast = false;

    // Every field named at once: a header filled in after its default
    // construction was zeroed first, a cost to every block that a
    // transport-only block, which writes no record, paid too.
    return { RecordHeader { frameStart, stopFrame, stopSerial, frames, static_cast<std::uint32_t> (channels), flags, host },
             framesTotal,
             stopEntered };
}

bool BlockPlanner::transportDue (const Block& block, double sampleRate) const noexcept
{
    const auto& host = block.header.host;
    const auto frameStart = block.header.frame;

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
    lastHost = block.header.host;
    lastFrame = block.header.frame;
    haveLast = true;

    if (lastHost.has (Host::hasBpm))
        lastBpm = lastHost.bpm;
}

} // namespace bridge
