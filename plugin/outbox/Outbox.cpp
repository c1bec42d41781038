#include "outbox/Outbox.h"

#include "proto/Frame.h"
#include "proto/Hello.h"
#include "proto/Jumps.h"
#include "proto/Transport.h"

#include <algorithm>
#include <cmath>

namespace bridge
{

namespace
{
    using proto::Host;

    /** At most `framesPerWindow` audio frames leave in a window of
        `windowMs`; the next record waits in the ring for the next window.
        This bounds the frames a second the application must handle whatever
        the host's blocks: at real time merging sends about 50 a second, so
        only blocks that cannot be merged (each changing state) or a backlog
        come near it. */
    constexpr double windowMs = 1000.0;
    constexpr std::int32_t framesPerWindow = 1000;

    /** The largest audio frame the protocol carries: a block longer is split. */
    constexpr std::uint32_t maxPiece = proto::maxAudioFrames;

    /** Small blocks are merged into frames of up to this long: few enough
        frames for the application, little enough delay for its display. */
    constexpr double mergeSpanSeconds = 0.02;

    /** The flags two blocks must share to travel in one audio frame. */
    constexpr std::uint16_t stateMask = Host::playing | Host::recording | Host::looping | Host::offline | Host::known;

    /** The flag bits that never go on the wire (12 to 15), kept as they came. */
    constexpr std::uint16_t reservedFlags = static_cast<std::uint16_t> (~Host::wireFlags);

    /** What a piece after the first of a split block keeps: no restart mark and
        no timeline values, which belong to its first frame only. */
    constexpr std::uint16_t continuationMask = stateMask | reservedFlags;

    bool hasTimeline (const Host& host) noexcept
    {
        return host.has (Host::hasSamples) || host.has (Host::hasSeconds) || host.has (Host::hasPpq);
    }

    /** 20 ms of frames at `rate`, clamped to 1..8192 the way an unsigned
        conversion of a negative count would be. */
    std::uint32_t maxChunkFor (double rate) noexcept
    {
        const auto frames = std::round (rate * mergeSpanSeconds);
        if (! (frames >= 0.0))
            return maxPiece;
        return static_cast<std::uint32_t> (std::clamp (frames, 1.0, static_cast<double> (maxPiece)));
    }

    bool sameFormat (const Capture::Format& a, const Capture::Format& b) noexcept
    {
        // A NaN rate never equals anything, so it is always reported.
        return a.rate == b.rate && a.channels == b.channels && a.maxFrames == b.maxFrames;
    }
} // namespace

Outbox::Outbox (Capture& captureToRead, double tempoBefore) : capture (captureToRead), prevBpm (tempoBefore) {}

Capture::Format Outbox::begin()
{
    Capture::Format format;
    for (Ring* drained = nullptr;;)
    {
        Ring* next = capture.reader (format);
        if (next == nullptr || next == drained)
            break;
        while (next->peek() != nullptr)
            next->release();
        drained = next;
    }

    ring = capture.reader (captureFormat);
    if (ring == nullptr)
        captureFormat = {};
    refused = false;

    seenStopSerial = capture.stopsPublished();
    sequence = 0;
    havePrevHost = continuous = pending = false;
    pendingHeader = {};
    pendingAt = 0;

    status.reset();
    windowStart = longAgo;
    windowCount = 0;
    speed.reset();

    setAudio (false);
    return captureFormat;
}

Outbox::Progress Outbox::progress() const noexcept
{
    const bool streaming = audioOn && ! speed.isFast();
    const double blockSeconds = captureFormat.rate > 0.0 ? newestBlockFrames / captureFormat.rate : 0.0;
    return { capture.framesPublished(), streaming, blockSeconds };
}

void Outbox::setAudio (bool on, bool offline) noexcept
{
    capture.setSwitches ({ on, offline });
    if (audioOn != on)
        continuous = false;
    audioOn = on;
}

bool formatSupported (const Capture::Format& format) noexcept
{
    return format.rate >= proto::formats::lowestRate && format.rate <= proto::formats::highestRate
           && format.channels >= 1 && format.channels <= proto::formats::mostChannels;
}

bool Outbox::follow (proto::Bytes& out)
{
    Capture::Format format;
    Ring* oldest = capture.reader (format);
    if (oldest == nullptr)
        return false;

    if (oldest != ring)
    {
        flush (out);
        ring = oldest;
        continuous = false;
    }

    if (! sameFormat (format, captureFormat))
    {
        flush (out);
        proto::StatusPatch formatPatch;
        formatPatch.rate = format.rate;
        formatPatch.channels = format.channels;
        formatPatch.maxFrames = std::clamp (format.maxFrames, 1, proto::formats::mostFrames);
        status.inform (formatPatch);
        captureFormat = format;
    }

    // A format no session can carry ends the session before anything of it
    // is read, as it would have refused the Hello.
    refused = ! formatSupported (format);
    return ! refused;
}

bool Outbox::newerRingWaits() const noexcept
{
    const auto* written = capture.currentRing();
    return written != nullptr && written != ring;
}

void Outbox::pump (double now, proto::Bytes& out)
{
    if (! follow (out))
        return;

    if (captureFormat.rate > 0.0)
        updateSpeed (now, captureFormat.rate);

    for (;;)
    {
        const auto stopCount = capture.stopsPublished();
        const auto* record = ring->peek();

        if (record == nullptr)
        {
            const auto end = atRingEnd (stopCount, out);
            if (end == RingEnd::Abandon)
                return;
            if (end == RingEnd::NextRing)
                continue;
            break;
        }

        const auto r = loadRecordHeader (record);
        const auto type = recordType (record);
        catchUpOnStop (r, type, out);

        const auto next = type == RecordType::TransportChange ? handleTransportChange (r, now, out)
                        : type == RecordType::Audio           ? handleAudio (r, recordSamples (record), now, out)
                                                              : Next::Continue;
        if (next == Next::Stop)
            break;
        if (type != RecordType::TransportChange && type != RecordType::Audio)
            ring->release();
    }

    flush (out);
    sendStatus (now, out);
}

Outbox::RingEnd Outbox::atRingEnd (std::uint32_t stopCount, proto::Bytes& out)
{
    // Records of a newer ring come after everything in this one, stops
    // included: move on to it first.
    if (newerRingWaits())
    {
        const auto* drained = ring;
        if (! follow (out))
            return RingEnd::Abandon;
        return ring != drained ? RingEnd::NextRing : RingEnd::Drained;
    }

    // Every ring is empty, yet the count says a stop happened: its record
    // never made it into a ring.
    if (stopCount > seenStopSerial)
    {
        flush (out);
        stopFrom (capture.lastStopFrame(), capture.snapshot().host);
        seenStopSerial = stopCount;
    }
    return RingEnd::Drained;
}

void Outbox::catchUpOnStop (const RecordHeader& r, RecordType type, proto::Bytes& out)
{
    if (r.stopSerial <= seenStopSerial || (type == RecordType::TransportChange && isStopMarker (r)))
        return;

    // The stop's own record never made it into the ring: report the stop
    // from the count this record carries.
    flush (out);
    stopFrom (r.stopFrame, Host {});
    seenStopSerial = r.stopSerial;
}

bool Outbox::isStopMarker (const RecordHeader& r) const noexcept
{
    return (r.host.flags & (Host::known | Host::playing | Host::offline)) == Host::known && r.stopSerial > seenStopSerial;
}

Outbox::Next Outbox::handleTransportChange (const RecordHeader& r, double now, proto::Bytes& out)
{
    flush (out);

    const auto transport = proto::transportOf (r.host);
    const bool marker = isStopMarker (r);
    const auto frame = marker ? r.stopFrame : r.frame;

    // A stop that has not left yet is never replaced by a start.
    if (status.wouldReplaceStop (transport) && ! sendStatus (now, out))
        return Next::Stop;

    if (marker)
    {
        seenStopSerial = r.stopSerial;
        continuous = false;
    }

    status.setTransport (frame, transport);
    ring->release();
    return Next::Continue;
}

Outbox::Next Outbox::handleAudio (const RecordHeader& r, const float* samples, double now, proto::Bytes& out)
{
    newestBlockFrames = r.frames;

    // Audio never overtakes the transport report before it.
    if (status.transportWaits())
    {
        flush (out);
        if (! sendStatus (now, out))
            return Next::Stop;
    }

    if (! audioOn || speed.isFast())
    {
        ring->release();
        continuous = false;
        return Next::Continue;
    }

    if (! openRateWindow (now))
        return Next::Stop;

    const auto kind = classify (r);
    if (! extendPending (r, samples, kind, out))
        startFrame (r, samples, kind, out);

    ring->release();
    return Next::Continue;
}

bool Outbox::openRateWindow (double now) noexcept
{
    if (windowCount >= framesPerWindow && now - windowStart < windowMs)
        return false;

    if (now - windowStart >= windowMs)
    {
        windowStart = now;
        windowCount = 0;
    }
    return true;
}

Outbox::BlockKind Outbox::classify (const RecordHeader& r) const noexcept
{
    // Every record of a ring has the rate of the ring's format.
    const auto rate = captureFormat.rate;
    const auto rateInt = proto::roundedRate (rate);

    BlockKind kind;
    kind.restart = ! (continuous && (r.flags & (RecordHeader::discontinuity | RecordHeader::started)) == 0
                      && rate == lastRate && static_cast<std::int32_t> (r.channels) == lastChannels
                      && r.frame >= nextFrame && r.frame - nextFrame <= static_cast<std::uint64_t> (std::max<std::int64_t> (rateInt, 0)));

    if (hasTimeline (r.host))
        kind.jump = ! havePrevHost || proto::jumps (prevHost, prevHostFrame, r.host, r.frame, rate,
                                                    r.host.has (Host::hasBpm) ? r.host.bpm : prevBpm);
    return kind;
}

bool Outbox::extendPending (const RecordHeader& r, const float* samples, BlockKind kind, proto::Bytes& out)
{
    const bool merges = ! kind.jump && ! kind.restart && pending && r.frame == nextFrame
                        && (r.host.flags & stateMask) == (pendingHeader.host.flags & stateMask)
                        && std::uint64_t { pendingHeader.frames } + r.frames <= maxChunkFor (captureFormat.rate);
    if (! merges)
        return false;

    proto::appendSamples (out, samples, std::size_t { r.frames } * r.channels);
    pendingHeader.frames += r.frames;
    nextFrame = r.frame + r.frames;
    if (r.host.has (Host::hasBpm))
        prevBpm = r.host.bpm;
    return true;
}

void Outbox::startFrame (const RecordHeader& r, const float* samples, BlockKind kind, proto::Bytes& out)
{
    flush (out);

    if (kind.restart)
    {
        continuous = true;
        lastRate = captureFormat.rate;
        lastChannels = static_cast<std::int32_t> (r.channels);
        havePrevHost = false;
    }

    if (hasTimeline (r.host))
    {
        prevHost = r.host;
        prevHostFrame = r.frame;
        havePrevHost = true;
    }
    if (r.host.has (Host::hasBpm))
        prevBpm = r.host.bpm;
    nextFrame = r.frame + r.frames;

    proto::AudioHeader header;
    header.rate = static_cast<std::uint32_t> (proto::roundedRate (captureFormat.rate));
    header.frame = r.frame;
    header.frames = r.frames;
    header.channels = static_cast<std::uint16_t> (r.channels);
    header.host = r.host;
    header.host.flags = static_cast<std::uint16_t> (kind.restart ? (header.host.flags | Host::restart)
                                                                 : (header.host.flags & ~Host::restart));

    if (r.frames > maxChunkFor (captureFormat.rate))
    {
        emitSplit (header, samples, out);
    }
    else
    {
        pendingHeader = header;
        pendingAt = out.size();
        proto::appendAudioFrame (out, header, samples);
        pending = true;
    }
}

void Outbox::emitSplit (const proto::AudioHeader& header, const float* samples, proto::Bytes& out)
{
    auto piece = header;
    for (std::uint32_t done = 0; done < header.frames; done += piece.frames)
    {
        if (done > 0)
        {
            // The restart mark and the timeline values belong to the first piece.
            piece.host = Host {};
            piece.host.flags = static_cast<std::uint16_t> (header.host.flags & continuationMask);
        }
        piece.frame = header.frame + done;
        piece.frames = std::min (maxPiece, header.frames - done);
        emit (piece, samples + std::size_t { done } * header.channels, out);
    }
}

void Outbox::emit (const proto::AudioHeader& header, const float* samples, proto::Bytes& out)
{
    auto numbered = header;
    numbered.sequence = sequence++;
    proto::appendAudioFrame (out, numbered, samples);
    ++windowCount;
}

void Outbox::flush (proto::Bytes& out)
{
    if (! pending)
        return;

    // The samples are in place already: complete the envelope and header.
    auto numbered = pendingHeader;
    numbered.sequence = sequence++;
    const auto payload = proto::audioHeaderSize + std::size_t { numbered.frames } * numbered.channels * sizeof (float);
    proto::storeFrameHeader (out.data() + pendingAt, static_cast<std::uint16_t> (proto::FrameType::Audio), static_cast<std::uint32_t> (payload));
    proto::storeAudioHeader (out.data() + pendingAt + proto::frameHeaderSize, numbered);
    ++windowCount;
    pending = false;
}

void Outbox::updateSpeed (double now, double rate)
{
    // Audio dropped while fast, or resumed after, begins a new run.
    if (speed.update (now, capture.framesPublished(), rate))
        continuous = false;
}

void Outbox::inform (const proto::StatusPatch& patch)
{
    status.inform (patch);
}

bool Outbox::sendStatus (double now, proto::Bytes& out)
{
    return status.send (now, out);
}

void Outbox::stopFrom (std::uint64_t frame, const Host& host)
{
    auto transport = (host.flags & (Host::known | Host::playing | Host::offline)) == Host::known ? proto::transportOf (host)
                                                                                                 : proto::Transport {};
    transport.known = true;
    transport.playing = false;
    transport.offline = false;

    status.setTransport (frame, transport);
    continuous = false;
}

} // namespace bridge
