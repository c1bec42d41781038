#pragma once

#include "Options.h"

#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <array>
#include <cstdint>
#include <string>

namespace peer
{

/** The application's half of the handshake: it reads the client's greeting,
    chooses a version, makes the challenge that proves the peer knows the
    secret, and checks that the client's proof shows the same. It reads from
    the connection's reader and sends nothing itself. The peer's loop
    only. */
class ServerHandshake
{
public:
    /** How far one read took the handshake. */
    enum class Step
    {
        NeedMore, ///< not all of the message has arrived
        Done,     ///< the message was read and is good
        Failed,   ///< the message was read and is not
    };

    ServerHandshake (const Options& options, const bridge::proto::Secret& secret);

    /** Takes the 40-byte greeting and makes the challenge. Failed, with
        `failure` saying why, for a greeting that is not one or when no
        random bytes can be had. Done may still have chosen version 0: the
        client and the peer have no version in common. */
    Step readGreeting (bridge::proto::FrameReader& reader, std::string& failure);

    /** Takes the client's 32-byte proof; Failed when it is not the proof
        over this greeting and challenge. */
    Step readProof (bridge::proto::FrameReader& reader);

    /** The version the challenge names; 0 when there is none in common. */
    std::uint16_t chosenVersion() const noexcept { return chosen; }

    /** The challenge to send, once readGreeting() is Done. */
    const std::array<std::uint8_t, bridge::proto::challengeSize>& challenge() const noexcept { return challengeBytes; }

private:
    bool makeChallenge (std::uint16_t clientLowest, std::uint16_t clientHighest);

    const Options& options;
    const bridge::proto::Secret& secret;
    bridge::proto::Greeting greeting {};
    std::array<std::uint8_t, bridge::proto::challengeSize> challengeBytes {};
    std::uint16_t chosen = 0;
};

} // namespace peer
