/*
 * Opens the handshake on a connected socket: sends a greeting, gathers the challenge that answers
 * it and checks it against the secret. Sending and reading are loops that poll the stop flag and a
 * deadline between short waits. Each has its own limit, so an opening may take about 4000 ms on
 * the clock, twice handshakeLimitMs.
 */
#include "net/HandshakeOpening.h"

#include "proto/SecureRandom.h"

#include <algorithm>

namespace bridge
{

namespace
{
    bool readChallenge (Socket& socket, proto::FrameReader& reader, const std::atomic<bool>& stopping, const Clock& clock)
    {
        const auto deadline = clock.milliseconds() + handshakeLimitMs;
        std::uint8_t buffer[4096];

        // Counts what the reader holds, so a challenge may arrive in pieces, or already be there
        // in full.
        while (reader.unread() < proto::challengeSize)
        {
            if (stopping.load() || clock.milliseconds() > deadline || socket.descriptor() < 0)
                return false;

            const auto ready = socket.wait (false, 20);
            if (ready < 0)
                return false;
            if ((ready & 1) == 0)
                continue;

            const auto received = socket.recv (buffer, sizeof buffer);
            if (received < 0)
                return false;
            reader.push (buffer, static_cast<std::size_t> (received));
        }
        return true;
    }
} // namespace

bool sendAllWithin (Socket& socket, const void* data, std::size_t length, double timeoutMs,
                    const std::atomic<bool>& stopping, const Clock& clock)
{
    if (length == 0)
        return true;

    const auto deadline = clock.milliseconds() + timeoutMs;
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    while (length > 0)
    {
        const auto sent = socket.send (bytes, length);
        // Checked after the send, so even a call that takes the last bytes fails once the deadline
        // has passed or a stop is requested.
        if (sent < 0 || stopping.load() || clock.milliseconds() > deadline)
            return false;

        if (sent > 0)
        {
            bytes += sent;
            length -= static_cast<std::size_t> (sent);
        }
        else if (socket.descriptor() >= 0)
        {
            socket.wait (true, 20);
        }
    }
    return true;
}

HandshakeOpening openHandshake (Socket& socket, proto::FrameReader& reader, const proto::Secret& secret,
                                const std::atomic<bool>& stopping, const Clock& clock)
{
    HandshakeOpening opening;

    proto::Nonce nonce {};
    if (! secureRandomBytes (nonce.data(), nonce.size()))
        return opening;

    opening.greeting = proto::makeGreeting (nonce);
    // Set before the step it names, so that an early return tells how far the opening got. A stop
    // request during the step is reported the same way as a time-out.
    opening.reached = HandshakeOpening::Reached::GreetingNotSent;
    if (! sendAllWithin (socket, opening.greeting.data(), opening.greeting.size(), handshakeLimitMs, stopping, clock))
        return opening;

    opening.reached = HandshakeOpening::Reached::NoChallenge;
    if (! readChallenge (socket, reader, stopping, clock))
        return opening;

    // Copied out before consume() gives the bytes up. If 100 bytes came in, the 76 of the
    // challenge go and 24 stay for the frames that follow.
    std::copy (reader.peek(), reader.peek() + opening.challenge.size(), opening.challenge.begin());
    reader.consume (opening.challenge.size());

    opening.reached = HandshakeOpening::Reached::Checked;
    opening.check = proto::checkChallenge (secret, opening.greeting, opening.challenge.data());
    return opening;
}

} // namespace bridge
