#pragma once

#include "net/DiscoveryLookup.h"
#include "link/BlockPace.h"
#include "link/Outcome.h"
#include "link/SessionLink.h"
#include "outbox/Outbox.h"
#include "proto/Frame.h"
#include "proto/Hello.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace bridge
{

/** One session on a connected, proven socket, after the Hello: reads and
    acts on the application's frames, lets its Outbox append audio and status,
    sends with back-pressure, keeps the connection alive both ways, and
    notices when the application has gone silent or stopped reading.
    Made by a bridge's Link thread for one session; its passes run on the
    session thread (or on the Link thread when there is no service), one
    thread at a time. */
class Session
{
public:
    /** A session that sends through `outbox`, begun for it before the Hello
        went out (the format the Hello carried is the one it reads). Link
        thread; allocates nothing. */
    Session (SessionLink& link, proto::FrameReader& reader, const proto::Discovery& discovery, std::string helloId,
             Outbox begunOutbox);

    /** Runs passes every 5 ms, and whenever the socket is ready, on the
        calling thread until something ends the session. Only the fallback:
        the session thread normally passes the session (SessionService), and
        a Link thread runs it itself only when that thread could not be
        started. */
    Outcome run();

    /** The socket to wait on before the next pass. */
    std::int64_t descriptor() noexcept { return link.sessionSocket().descriptor(); }

    /** Whether the next wait should also end when the socket can take more. */
    bool wantsWrite() const noexcept { return pendingBytes() > 0; }

    /** Whether the bridge asked the session to end: its next pass says
        goodbye. Any thread; never allocates. */
    bool endRequested() const noexcept { return link.sessionMustEnd(); }

    /** How far the host has got (Outbox::progress()). The session thread;
        never allocates. */
    Outbox::Progress progress() const noexcept { return outbox.progress(); }

    /** The last tempo the session's Outbox saw, for the next session's.
        The Link thread, once the session has ended. */
    double lastTempo() const noexcept { return outbox.lastTempo(); }

    /** One pass, after a wait on the socket that said `ready` (the bits of
        Socket::wait(), 0 when the pass is simply due, -1 when the wait
        failed): how the session ended, or nothing while it goes on. */
    std::optional<Outcome> pass (int ready);

    /** The time between two regular passes of a session: the session
        thread's regular pass, kept by its pace. */
    static constexpr int passMs = static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (BlockPace::regularPass).count());

    /** Most bytes taken from the socket in one pass before the frames are
        read: a peer that floods the socket cannot grow memory without bound. */
    static constexpr std::size_t maxReceivePerPass = 1 << 20;

    /** Most bytes waiting to be sent before the Outbox is asked for more. */
    static constexpr std::size_t backPressureBytes = 524288;

private:
    std::optional<Outcome> endIfAsked();
    /** Takes what the socket holds, up to the per-pass limit; false when
        the application closed the connection or the read failed. */
    bool receive();
    std::optional<Outcome> readFrames (double now);
    std::optional<Outcome> dispatch (std::uint16_t type, const proto::Bytes& payload);
    std::optional<Outcome> onWelcome (const proto::Bytes& payload);
    std::optional<Outcome> onControl (const proto::Bytes& payload);
    std::optional<Outcome> onBye (const proto::Bytes& payload);
    std::optional<Outcome> send (double now);
    std::optional<Outcome> searching();

    void sendBye (const std::string& reason, const std::string& detail);
    Outcome failProtocol (const std::string& detail);
    /** The host re-prepared with a format no session carries: ends the
        session as a Hello with that format would have been refused. */
    Outcome refuseFormat();
    void applyWelcome();
    /** Passes what the application asked for to the capture, through the Outbox. */
    void applySwitches() noexcept;
    std::size_t pendingBytes() const noexcept { return out.size() - sentOffset; }

    SessionLink& link;
    proto::FrameReader& reader;
    const proto::Discovery& discovery;
    Outbox outbox;
    proto::Bytes out;
    std::size_t sentOffset = 0;
    double lastSend;
    double lastReceive;
    std::optional<double> stallStart;
    bool audioRequested = false;
    bool offlineAllowed = false;
    bool welcomeAccepted = false;
    proto::Welcome lastWelcome;
    std::string currentId;
    proto::Bytes payload;
};

} // namespace bridge
