#include "TestClient.h"

#include "proto/Hello.h"

#include "LoopbackConnect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bridge::proto;

TestClient::TestClient (std::uint16_t port, int timeoutMs)
{
    fd = connectWithin (port, timeoutMs);
}

TestClient::~TestClient()
{
    if (fd >= 0)
        ::close (fd);
}

void TestClient::sendRaw (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::send (fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes += n;
        size -= static_cast<std::size_t> (n);
    }
}

bool TestClient::fill (int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    if (poll (&entry, 1, timeoutMs) <= 0)
        return false;
    char buffer[16384];
    const auto n = ::recv (fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    reader.push (buffer, static_cast<std::size_t> (n));
    return true;
}

ChallengeResult TestClient::handshake (const Secret& secret, bool spoilProof)
{
    const auto result = greet (secret);
    if (result == ChallengeResult::Agreed)
        prove (secret, spoilProof);
    return result;
}

ChallengeResult TestClient::greet (const Secret& secret)
{
    Nonce nonce {};
    nonce[0] = 42;
    greeting = makeGreeting (nonce);
    sendRaw (greeting.data(), greeting.size());

    while (reader.unread() < challengeSize)
        if (! fill (5000))
            return ChallengeResult::Malformed;

    std::copy (reader.peek(), reader.peek() + challengeSize, challenge.begin());
    reader.consume (challengeSize);
    return checkChallenge (secret, greeting, challenge.data());
}

void TestClient::prove (const Secret& secret, bool spoil)
{
    auto clientProof = proof (Side::Client, secret, greeting, challenge.data());
    if (spoil)
        clientProof[7] ^= 1;
    sendRaw (clientProof.data(), clientProof.size());
}

void TestClient::sendJson (FrameType type, const std::string& json)
{
    Bytes out;
    appendJson (out, type, json);
    sendRaw (out.data(), out.size());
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
    sendJson (FrameType::Hello, toJson (hello));
}

void TestClient::sendAudio (std::uint32_t sequence, std::uint64_t frame, std::uint32_t frames, std::uint16_t channels,
                            bool restart, const std::vector<float>& samples)
{
    AudioHeader header;
    header.sequence = sequence;
    header.rate = 48000;
    header.frame = frame;
    header.frames = frames;
    header.channels = channels;
    header.host.flags = restart ? Host::restart : 0;
    Bytes out;
    appendAudioFrame (out, header, samples.data());
    sendRaw (out.data(), out.size());
}

bool TestClient::nextFrame (std::uint16_t& type, Bytes& payload, int timeoutMs)
{
    for (;;)
    {
        const auto result = reader.next (type, payload);
        if (result == FrameReader::Result::Frame && type != static_cast<std::uint16_t> (FrameType::KeepAlive))
            return true;
        if (result == FrameReader::Result::Frame)
            continue;
        if (result == FrameReader::Result::TooLong || ! fill (timeoutMs))
            return false;
    }
}

TestClient::Arrival TestClient::drain (int quietMs)
{
    Arrival arrival { reader.unread(), false };
    reader.consume (reader.unread());
    pollfd entry { fd, POLLIN, 0 };
    char buffer[4096];
    while (poll (&entry, 1, quietMs) > 0)
    {
        const auto n = ::recv (fd, buffer, sizeof buffer, 0);
        if (n <= 0)
        {
            arrival.closed = true;
            break;
        }
        arrival.bytes += static_cast<std::size_t> (n);
    }
    return arrival;
}

bool TestClient::closedByPeer (int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    char buffer[4096];
    for (;;)
    {
        if (poll (&entry, 1, timeoutMs) <= 0)
            return false;
        const auto n = ::recv (fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}
