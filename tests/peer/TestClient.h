#pragma once

#include "proto/Audio.h"
#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <string>
#include <vector>

/** A bridge stand-in that speaks the client side of the protocol over a
    blocking loopback socket, with every step exposed so tests can misbehave. */
class TestClient
{
public:
    explicit TestClient (std::uint16_t port);
    ~TestClient();

    bool connected() const noexcept { return fd >= 0; }

    /** Greeting, challenge check, client proof (spoiled when asked). */
    bridge::proto::ChallengeResult handshake (const bridge::proto::Secret& secret, bool spoilProof = false);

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
};
