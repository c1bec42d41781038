#pragma once

#include "capture/Capture.h"
#include "capture/Record.h"
#include "proto/Host.h"
#include "proto/Jumps.h"

#include <cstdint>

namespace bridge
{

/** What the audio thread makes of each block, apart from the plug-in
    framework so that it runs and is tested without it: where the block sits
    in the stream, the flags and stop state its record carries, and which
    record it gets (audio, a transport change, or none).

    One per plug-in instance. Audio thread only; never allocates, locks or
    makes a system call. */
class BlockPlanner
{
public:
    /** A block as begun: what its record header says, and what the
        callback does after the record. */
    struct Block
    {
        std::uint64_t frame = 0;      ///< frame index of the block's first frame
        std::uint64_t stopFrame = 0;  ///< frame index at which the transport last stopped
        std::uint32_t stopSerial = 0;
        std::uint32_t frames = 0;
        std::uint32_t channels = 0;
        std::uint32_t flags = 0;      ///< RecordHeader's bits
        const proto::Host* host = nullptr; ///< the caller's, for as long as the block lasts
        std::uint64_t frameAfter = 0; ///< the frame count with this block counted
        bool stopEntered = false;     ///< the transport stopped with it: publish the stop after its record

        /** Its record's header: built only for a block that gets a record,
            so that a block that gets none costs no copy of the play state. */
        RecordHeader header() const noexcept { return { frame, stopFrame, stopSerial, frames, channels, flags, *host }; }
    };

    /** The record a block gets. */
    enum class Record
    {
        Audio,
        Transport,
        None,
    };

    /** Counts a block of `frames` frames (more than 0) played with `host`,
        publishes the position to `capture`, and takes its prepare and reset
        marks into the block's flags. The block refers to `host`, which
        must outlast it. */
    Block begin (Capture& capture, const proto::Host& host, std::uint32_t frames, int channels) noexcept;

    /** Which record `block` gets with the capture's switches as `wanted`.
        `audible ()`, whether any of the block's samples is not zero, is asked
        only when the host gives no position, as silence is then what tells a
        stopped host from a playing one. */
    template <typename Audible>
    Record choose (const Block& block, Capture::Switches wanted, double sampleRate, Audible&& audible) const noexcept
    {
        if (wanted.audio)
        {
            const auto& host = *block.host;
            const bool captured = host.has (proto::Host::offline) ? wanted.offline
                                : host.has (proto::Host::known)   ? host.has (proto::Host::playing)
                                                                  : audible();
            if (captured)
                return Record::Audio;
        }
        return transportDue (block, sampleRate) ? Record::Transport : Record::None;
    }

    /** Keeps the block's transport to compare the next one against. Called
        for an audio block whether its record fit or not (the reader sees the
        gap in the frame indexes), for a transport record only when it fit
        (one that did not is tried again with the next block). */
    void remember (const Block& block) noexcept;

private:
    bool transportDue (const Block& block, double sampleRate) const noexcept;

    std::uint64_t framesTotal = 0;
    std::uint32_t stopSerial = 0;
    std::uint64_t stopFrame = 0; ///< frame index at which the transport last stopped
    bool wasPlaying = false;
    bool wasStopped = false;
    proto::Host lastHost;
    std::uint64_t lastFrame = 0;
    double lastBpm = 0.0;
    bool haveLast = false;
};

// Inline, as is the check below: they run for every block.
inline BlockPlanner::Block BlockPlanner::begin (Capture& capture, const proto::Host& host, std::uint32_t frames,
                                                int channels) noexcept
{
    const auto frameStart = framesTotal;
    framesTotal += frames;
    capture.publish (framesTotal, host);

    const auto prepared = capture.takePrepared();
    const auto resetPending = capture.takeReset();
    const auto playing = host.has (proto::Host::playing);

    std::uint32_t flags = 0;
    if (prepared || (resetPending && ! (playing && wasPlaying)))
        flags |= RecordHeader::discontinuity;
    if (playing && ! wasPlaying)
        flags |= RecordHeader::started;

    // Stopped: the host gave a position, and it is neither playing nor rendering offline.
    const auto stopped = host.has (proto::Host::known) && ! host.has (proto::Host::playing | proto::Host::offline);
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

    return { frameStart, stopFrame, stopSerial, frames, static_cast<std::uint32_t> (channels), flags, &host, framesTotal, stopEntered };
}

inline bool BlockPlanner::transportDue (const Block& block, double sampleRate) const noexcept
{
    const auto& host = *block.host;
    const auto frameStart = block.frame;

    if (! haveLast)
        return true;

    if (((host.flags ^ lastHost.flags) & ~proto::Host::restart) != 0)
        return true;

    if (host.bpm != lastHost.bpm || host.loopStart != lastHost.loopStart || host.loopEnd != lastHost.loopEnd
        || host.timeSigNumerator != lastHost.timeSigNumerator || host.timeSigDenominator != lastHost.timeSigDenominator)
        return true;

    if (! host.has (proto::Host::hasSamples | proto::Host::hasSeconds | proto::Host::hasPpq))
        return false;

    // A transport that is not playing should not move at all.
    const auto previousFrame = host.has (proto::Host::playing) ? lastFrame : frameStart;
    return proto::jumps (lastHost, previousFrame, host, frameStart, sampleRate, lastBpm);
}

} // namespace bridge
