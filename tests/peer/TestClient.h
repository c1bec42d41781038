#pragma once

#include "proto/Audio.h"
#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <array>
#include <string>
#include <vector>

/** A bridge stand-in that speaks the client side of the protocol over a
    blocking loopback socket, with every step exposed so tests can misbehave. */
class TestClient
{
public:
    /** Connects within `timeoutMs` (a peer that stopped accepting leaves it unconnected). */
    explicit TestClient (std::uint16_t port, int timeoutMs = 5000);
    ~TestClient();

    bool connected() const noexcept { return fd >= 0; }

    /** Greeting, challenge check, client proof (spoiled when asked). */
    bridge::proto::ChallengeResult handshake (const bridge::proto::Secret& secret, bool spoilProof = false);

    /** The handshake's first half: greeting and challenge check, no proof yet. */
    bridge::proto::ChallengeResult greet (const bridge::proto::Secret& secret);

    /** The handshake's second half: the client proof, spoiled when asked. */
    void prove (const bridge::proto::Secret& secret, bool spoil);

    /** What arrives until the peer closes or stays silent for `quietMs`:
        bytes not yet read as frames count too. */
    struct Arrival
    {
        std::size_t bytes = 0;
        bool closed = false;
    };
    Arrival drain (int quietMs);

    void sendHello (const std::string& name, const std::string& id = "", int channels = 2);
    void sendJson (bridge::proto::FrameType type, const std::string& json);
    void sendAudio (std::uint32_t sequence, std::uint64_t frame, std::uint32_t frames, std::uint16_t channels,
                    bool restart, const std::vector<float>& samples);
    void sendRaw (const void* data, std::size_t size);

    /** The next frame within `timeoutMs`, skipping keep-alives; false on close or time-out. */
    bool nextFrame (std::uint16_t& type, bridge::proto::Bytes& payload, int timeoutMs = 5000);

    /** Whether the peer closed the connection within `timeoutMs`. */
    bool closedByPeer (int timeoutMs = 5000);

private:
    bool fill (int timeoutMs);

    int fd = -1;
    bridge::proto::FrameReader reader;
    bridge::proto::Greeting greeting {};
    std::array<std::uint8_t, bridge::proto::challengeSize> challenge {};
};
