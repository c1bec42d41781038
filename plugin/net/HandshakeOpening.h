#pragma once

#include "net/Clock.h"
#include "net/Socket.h"
#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace bridge
{

/** The time the application has for each step of the handshake. */
constexpr double handshakeLimitMs = 2000.0;

/** Sends all `length` bytes within `timeoutMs` on `clock`; false on a send
    error, a stop request or the time-out. The socket's owner thread. */
bool sendAllWithin (Socket& socket, const void* data, std::size_t length, double timeoutMs,
                    const std::atomic<bool>& stopping, const Clock& clock);

/** How far the opening of a handshake got: the greeting out, the challenge
    in, the challenge checked against the secret. */
struct HandshakeOpening
{
    enum class Reached
    {
        NoNonce,         ///< no random bytes for the nonce
        GreetingNotSent, ///< the greeting could not be sent in time
        NoChallenge,     ///< no whole challenge within the limit, or the connection closed
        Checked,         ///< the challenge arrived; `check` says what it decides
    };

    Reached reached = Reached::NoNonce;
    proto::Greeting greeting {};
    std::array<std::uint8_t, proto::challengeSize> challenge {};
    proto::ChallengeResult check = proto::ChallengeResult::Malformed;
};

/** Sends a greeting with a fresh nonce on the connected `socket`, waits at
    most handshakeLimitMs for the 76-byte challenge and checks it against
    `secret`. Bytes after the challenge (usually the Welcome) stay in
    `reader`. Both the plug-in and the connection doctor open this way, so
    the two can never judge an application differently. The socket's owner
    thread; allocates. */
HandshakeOpening openHandshake (Socket& socket, proto::FrameReader& reader, const proto::Secret& secret,
                                const std::atomic<bool>& stopping, const Clock& clock);

} // namespace bridge
