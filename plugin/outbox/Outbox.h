#pragma once

#include "capture/Capture.h"
#include "capture/Record.h"
#include "outbox/SpeedDetector.h"
#include "outbox/StatusCoalescer.h"
#include "proto/Audio.h"
#include "proto/LittleEndian.h"
#include "proto/Status.h"

#include <cstdint>

namespace bridge
{

/** Whether a session can carry audio of this format: the rate and channel
    ranges a Hello is checked against. Any thread; never allocates. */
bool formatSupported (const Capture::Format& format) noexcept;

/** The sending side of a session. It drains the capture rings into audio
    frames (small blocks merged up to 20 ms, large ones split at 8192 frames),
    notices restarts, stops and timeline jumps, drops audio while its
    SpeedDetector finds the host faster than real time, and has its
    StatusCoalescer merge identity, format and transport changes into status
    frames at most every 100 ms.

    Each session owns one: a bridge's Link thread makes it and begins it
    before the Hello, then hands it with the session to the session thread,
    which reads the capture through it until the session ends. One thread at
    a time; holds no lock. Every method that takes `now` reads time only from
    it (milliseconds on the Link's monotonic counter), so tests control time
    completely. */
class Outbox
{
public:
    /** An Outbox reading `captureToRead`, which must outlive it. `tempoBefore`
        is lastTempo() of the previous session's Outbox: the jump check falls
        back on the last tempo the host reported, in whichever session. */
    explicit Outbox (Capture& captureToRead, double tempoBefore = 0.0);

    Outbox (Outbox&&) = default;
    Outbox (const Outbox&) = delete;
    Outbox& operator= (const Outbox&) = delete;

    /** Starts a session: discards everything captured so far, resets the
        session state, switches the capture off (audio and offline), and
        returns the current capture format (all zero without a ring).
        Allocates nothing new. */
    Capture::Format begin();

    /** The audio switch: passes what the application asked for (audio only
        once it accepted the bridge; `offline`, audio also while the host
        renders offline) to the capture. A change of audio ends the current
        run, so the next audio frame carries the restart mark. */
    void setAudio (bool on, bool offline = false) noexcept;

    /** How far the host has got, for the session thread to time its looks
        by. */
    struct Progress
    {
        std::uint64_t frames = 0;  ///< frames the host has finished (Capture::framesPublished)
        bool streaming = false;    ///< audio asked for, and the host not faster than real time
        double blockSeconds = 0.0; ///< the newest block read, in seconds; 0 before the first
    };

    /** Where the host is now. The thread that pumps; never allocates. */
    Progress progress() const noexcept;

    /** The last tempo a block carried, or `tempoBefore` when none did yet. */
    double lastTempo() const noexcept { return prevBpm; }

    /** Appends whatever audio and status frames are due to `out`. Never
        removes bytes, never waits: it stops at the end of the ring, at the
        audio rate limit, or at a status that is not due yet. Allocates only
        as `out` grows: blocks being merged are written straight into it. */
    void pump (double now, proto::Bytes& out);

    /** Appends one audio frame with the next sequence number. */
    void emit (const proto::AudioHeader& header, const float* samples, proto::Bytes& out);

    /** Takes identity or format changes to report; newer values replace
        waiting ones. Sends nothing. */
    void inform (const proto::StatusPatch& patch);

    /** Appends one status frame with everything waiting. False when something
        waits but the last status frame is less than 100 ms old. */
    bool sendStatus (double now, proto::Bytes& out);

    /** Records a stop at `frame`, with recording, looping and timeline values
        from `host` when that is itself a known stopped state. */
    void stopFrom (std::uint64_t frame, const proto::Host& host);

    /** Whether the rings moved on to a format no session can carry (a
        re-prepare mid-session): nothing of it has been read, and the session
        must end as a Hello with that format would have. */
    bool formatRefused() const noexcept { return refused; }

    bool isFast() const noexcept { return speed.isFast(); }
    bool isAudioOn() const noexcept { return audioOn; }

private:
    enum class Next
    {
        Continue, ///< the record was handled and released
        Stop,     ///< the record stays in the ring for the next pump
    };

    /** Moves to the oldest ring and takes up its format; false when there is
        no ring or its format cannot be carried. */
    bool follow (proto::Bytes& out);
    bool newerRingWaits() const noexcept;

    /** What the pump does once its ring has nothing more to read. */
    enum class RingEnd
    {
        Drained,  ///< the pass is over
        NextRing, ///< it moved on to a newer ring, whose records come next
        Abandon,  ///< the newer ring cannot be carried: the pass ends at once
    };
    /** Moves on to a newer ring if one waits, or else reports a stop whose
        record never reached a ring (`stopCount` read before the ring). */
    RingEnd atRingEnd (std::uint32_t stopCount, proto::Bytes& out);
    /** Reports a stop that `r` counts but whose own record was lost. */
    void catchUpOnStop (const RecordHeader& r, RecordType type, proto::Bytes& out);
    Next handleTransportChange (const RecordHeader& r, double now, proto::Bytes& out);
    /** What a block is to the stream before it. */
    struct BlockKind
    {
        bool restart = false; ///< it starts a new run (a ring change, a gap, a new format, ...)
        bool jump = false;    ///< its timeline does not follow on from the last block's
    };

    /** An audio record: checked against the rate window, told apart, then
        merged into the frame being built or begun as a frame of its own. */
    Next handleAudio (const RecordHeader& r, const float* samples, double now, proto::Bytes& out);
    /** False while the current window has carried its frames; opens a new
        window once the last one is over. */
    bool openRateWindow (double now) noexcept;
    BlockKind classify (const RecordHeader& r) const noexcept;
    /** Appends the block to the frame being built, when it follows on from
        it and fits; false otherwise. */
    bool extendPending (const RecordHeader& r, const float* samples, BlockKind kind, proto::Bytes& out);
    /** Ends the frame being built and begins one with the block (split when
        it is longer than a frame may be). */
    void startFrame (const RecordHeader& r, const float* samples, BlockKind kind, proto::Bytes& out);
    bool isStopMarker (const RecordHeader& r) const noexcept;
    void emitSplit (const proto::AudioHeader& header, const float* samples, proto::Bytes& out);
    void updateSpeed (double now, double rate);
    void flush (proto::Bytes& out);

    /** Long before any time the clock gives: the first audio frame opens a
        new rate window. */
    static constexpr double longAgo = -1.0e18;

    Capture& capture;
    Capture::Format captureFormat;
    Ring* ring = nullptr;
    bool audioOn = false;
    std::uint32_t sequence = 0;
    std::uint32_t seenStopSerial = 0;
    bool continuous = false;
    double lastRate = 0.0;
    std::int32_t lastChannels = 0;
    std::uint64_t nextFrame = 0;
    bool havePrevHost = false;
    proto::Host prevHost;
    std::uint64_t prevHostFrame = 0;
    double prevBpm = 0.0;
    // The audio frame being collected is written straight into the outgoing
    // buffer, at `pendingAt`, and its header completed when it is flushed:
    // merged blocks are copied once, not twice. Nothing else is appended to
    // that buffer while a frame is pending, since every other writer flushes
    // first.
    bool pending = false;
    proto::AudioHeader pendingHeader;
    std::size_t pendingAt = 0;
    StatusCoalescer status;
    double windowStart = longAgo;
    std::int32_t windowCount = 0;
    SpeedDetector speed;
    bool refused = false;
    std::uint32_t newestBlockFrames = 0;
};

} // namespace bridge
