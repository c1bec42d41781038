#pragma once

#include "ConnectionContext.h"
#include "ConnectionSummary.h"
#include "EventLog.h"
#include "FaultInjection.h"
#include "FrameDispatch.h"
#include "ServerHandshake.h"
#include "StatusLine.h"

#include "proto/Frame.h"

#include <string>

namespace peer
{

/** Where a connection stands. */
enum class Phase
{
    Greeting,  ///< waiting for the 40-byte greeting
    Proof,     ///< challenge sent, waiting for the client proof
    Hello,     ///< proven, waiting for the Hello frame
    Session,   ///< Welcome sent
    Closed,
};

/** One bridge's connection, served by the peer's loop: it reads the socket,
    takes the client through the handshake, hands its frames to the
    dispatch, sends what they answer, keeps the session alive and ends it.
    Every failure of the client closes this connection only. The peer's
    loop only. */
class Connection
{
public:
    Connection (int fd, int number, ConnectionContext& context);
    ~Connection();

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    int descriptor() const noexcept { return fd; }
    /** Its place in the order of arrival, from 1: also its token in the loop's wait. */
    int arrival() const noexcept { return number; }
    bool wantsToWrite() const noexcept { return sentOffset < out.size(); }
    /** False only for a peer made not to read (the stop-reading fault). */
    bool wantsToRead() const noexcept { return phase != Phase::Session || faults.readsInSession(); }
    bool closed() const noexcept { return phase == Phase::Closed; }
    bool admitted() const noexcept { return dispatch.admitted(); }

    /** The socket is readable (or hung up). */
    void onReadable();

    /** The socket was ready (readable or writable), or dueMs() has come:
        sends what is due, flushes, and ends a silent or stuck client. */
    void onTick();

    /** The earliest time onTick() has something to do unless the socket
        becomes ready first: a held-back challenge, a scheduled Control, a
        keep-alive or the silence limit. Infinite once closed. */
    double dueMs() const noexcept;

    /** Ends the session with a Bye (the peer is quitting). */
    void sayGoodbye (const std::string& reason);

    /** A one-line picture: name, state, level, frames. */
    std::string liveLine();

    /** Whether a Hello was read: only such connections are reported at the end. */
    bool saidHello() const noexcept { return ! dispatch.bridgeId().empty(); }

    /** What the end of the run reports about this connection. */
    ConnectionSummary summary() const;

private:
    void readGreeting();
    void readProof();
    void readFrames();
    void sendChallenge();
    void sendJson (bridge::proto::FrameType type, const std::string& json);
    void flush();
    void close (const std::string& why);
    void beginSession();
    const char* stateName() const noexcept;

    int fd;
    int number;
    ConnectionContext& context;
    FaultInjection faults;
    EventLog log;
    StatusLine line;
    ServerHandshake handshake;
    FrameDispatch dispatch;
    Phase phase = Phase::Greeting;
    bridge::proto::FrameReader reader;
    bridge::proto::Bytes payload; ///< the frame being read, kept to spare an allocation a frame
    bridge::proto::Bytes out;
    std::size_t sentOffset = 0;

    double lastReceiveMs = 0.0;
    double lastSendMs = 0.0;
    double challengeDueMs = 0.0; ///< when a challenge held back on purpose goes out; 0 when none is
    std::string whyClosed;
};

} // namespace peer
