#include "TestClient.h"

#include "proto/Hello.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bridge::proto;

TestClient::TestClient (std::uint16_t port)
{
    fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0)
    {
        ::close (fd);
        fd = -1;
    }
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
    Nonce nonce {};
    nonce[0] = 42;
    const auto greeting = makeGreeting (nonce);
    sendRaw (greeting.data(), greeting.size());

    while (reader.unread() < challengeSize)
        if (! fill (5000))
            return ChallengeResult::Malformed;

    std::array<std::uint8_t, challengeSize> challenge {};
    std::copy (reader.peek(), reader.peek() + challengeSize, challenge.begin());
    reader.consume (challengeSize);

    const auto result = checkChallenge (secret, greeting, challenge.data());
    if (result == ChallengeResult::Agreed)
    {
        auto clientProof = proof (Side::Client, secret, greeting, challenge.data());
        if (spoilProof)
            clientProof[7] ^= 1;
        sendRaw (clientProof.data(), clientProof.size());
    }
    return result;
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
