#include "TestClient.h"

#include "proto/Hello.h"

using namespace bridge::proto;

namespace
{
    constexpr double challengeLimitMs = 5000.0;
} // namespace

TestClient::TestClient (std::uint16_t port) : client (port) {}

ChallengeResult TestClient::handshake (const Secret& secret, bool spoilProof)
{
    const auto result = greet (secret);
    if (result == ChallengeResult::Agreed)
        prove (secret, spoilProof);
    return result;
}

ChallengeResult TestClient::greet (const Secret& secret)
{
    if (! client.greet (1, 1, false, challengeLimitMs))
        return ChallengeResult::Malformed;
    return client.check (secret);
}

void TestClient::prove (const Secret& secret, bool spoil)
{
    client.prove (secret, spoil);
}

void TestClient::sendRaw (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    client.send (Bytes (bytes, bytes + size));
}

void TestClient::sendJson (FrameType type, const std::string& json)
{
    client.sendJson (type, json);
}

void TestClient::sendHello (const std::string& name, const std::string& id, int channels)
{
    Hello hello;
    hello.plugin = "0.1.0";
    hello.build = "release";
    hello.format = "vst3";
    hello.id = id;
    hello.role = "live";
    hello.name = name;
    hello.rate = 48000.0;
    hello.channels = channels;
    hello.maxFrames = 512;
    client.sendHello (hello);
}

void TestClient::sendAudio (std::uint32_t sequence, std::uint64_t frame, std::uint32_t frames, std::uint16_t channels,
                            bool restart, const std::vector<float>& samples)
{
    Bytes out;
    conform::BridgeClient::appendAudio (out, sequence, frame, frames, channels, restart, samples.data());
    client.send (out);
}

bool TestClient::nextFrame (std::uint16_t& type, Bytes& payload, int timeoutMs)
{
    const auto frame = client.nextMessage (timeoutMs);
    if (! frame)
        return false;
    type = frame->type;
    payload.assign (frame->payload.begin(), frame->payload.end());
    return true;
}

bool TestClient::closedByPeer (int timeoutMs)
{
    return client.watchEnding (timeoutMs).closedAfterMs.has_value();
}
