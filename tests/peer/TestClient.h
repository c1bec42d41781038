#pragma once

#include "BridgeClient.h"

#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <string>
#include <vector>

/** The kit's bridge, conform::BridgeClient, with the face the peer's tests
    want: a handshake that says how the challenge was judged, a test track's
    Hello, audio from a vector, frames as bytes, and waits of five seconds. */
class TestClient
{
public:
    /** Connects within 2 s (a peer that stopped accepting leaves it unconnected). */
    explicit TestClient (std::uint16_t port);

    bool connected() const noexcept { return client.connected(); }

    /** Greeting, challenge check, client proof (spoiled when asked). */
    bridge::proto::ChallengeResult handshake (const bridge::proto::Secret& secret, bool spoilProof = false);

    /** The handshake's first half: greeting and challenge check, no proof
        yet; Malformed when no challenge came. */
    bridge::proto::ChallengeResult greet (const bridge::proto::Secret& secret);

    /** The handshake's second half: the client proof, spoiled when asked. */
    void prove (const bridge::proto::Secret& secret, bool spoil);

    /** What the kit's client saw arrive while watching for the end. */
    conform::BridgeClient::Ending watchEnding (int timeoutMs) { return client.watchEnding (timeoutMs); }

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
    conform::BridgeClient client;
};
