#pragma once

#include "link/Link.h"
#include "proto/Hello.h"

#include <optional>
#include <string>

namespace bridge
{

/** One session on a connected, proven socket, after the Hello: reads and
    acts on the application's frames, lets the Outbox append audio and status,
    sends with back-pressure, keeps the connection alive both ways, and
    notices when the application has gone silent or stopped reading.
    Lives on the Link thread for one session. */
class Session
{
public:
    Session (Link& link, proto::FrameReader& reader, const proto::Discovery& discovery, std::string helloId);

    /** Runs passes every 5 ms until something ends the session. */
    Outcome run();

    /** Most bytes taken from the socket in one pass before the frames are
        read: a peer that floods the socket cannot grow memory without bound. */
    static constexpr std::size_t maxReceivePerPass = 1 << 20;

    /** Most bytes waiting to be sent before the Outbox is asked for more. */
    static constexpr std::size_t backPressureBytes = 524288;

private:
    std::optional<Outcome> pass();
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
    std::size_t pendingBytes() const noexcept { return out.size() - sentOffset; }

    Link& link;
    proto::FrameReader& reader;
    const proto::Discovery& discovery;
    proto::Bytes out;
    std::size_t sentOffset = 0;
    double lastSend;
    double lastReceive;
    std::optional<double> stallStart;
    bool audioRequested = false;
    bool welcomeAccepted = false;
    proto::Welcome lastWelcome;
    std::string currentId;
    proto::Bytes payload;
};

} // namespace bridge
