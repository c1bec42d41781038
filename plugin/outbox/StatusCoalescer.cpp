#include "outbox/StatusCoalescer.h"

namespace bridge
{

namespace
{
    /** The shortest spacing of status frames: a host that moves its
        transport every block would otherwise send one a block, far more
        often than an application needs to follow it. */
    constexpr double statusSpacingMs = 100.0;

    /** Copies present fields of `from` over `into`. */
    void overlay (proto::StatusPatch& into, const proto::StatusPatch& from)
    {
        if (from.role) into.role = from.role;
        if (from.pair) into.pair = from.pair;
        if (from.project) into.project = from.project;
        if (from.name) into.name = from.name;
        if (from.rate) into.rate = from.rate;
        if (from.channels) into.channels = from.channels;
        if (from.maxFrames) into.maxFrames = from.maxFrames;
        if (from.frame) into.frame = from.frame;
        if (from.transport) into.transport = from.transport;
    }

    bool isStop (const proto::Transport& transport) noexcept
    {
        return transport.known && ! transport.playing && ! transport.offline;
    }
} // namespace

void StatusCoalescer::reset()
{
    transportPatch = {};
    infoPatch = {};
    lastSentAt = longAgo;
}

void StatusCoalescer::inform (const proto::StatusPatch& patch)
{
    overlay (infoPatch, patch);
}

void StatusCoalescer::setTransport (std::uint64_t frame, const proto::Transport& transport) noexcept
{
    transportPatch.frame = frame;
    transportPatch.transport = transport;
}

bool StatusCoalescer::wouldReplaceStop (const proto::Transport& next) const noexcept
{
    return transportPatch.transport && isStop (*transportPatch.transport) && ! isStop (next);
}

bool StatusCoalescer::send (double now, proto::Bytes& out)
{
    if (infoPatch.empty() && transportPatch.empty())
        return true;
    if (now - lastSentAt < statusSpacingMs)
        return false;

    auto merged = infoPatch;
    overlay (merged, transportPatch);
    proto::appendJson (out, proto::FrameType::Status, proto::statusJson (merged));

    lastSentAt = now;
    infoPatch = {};
    transportPatch = {};
    return true;
}

} // namespace bridge
