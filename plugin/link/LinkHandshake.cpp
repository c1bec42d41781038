#include "link/Link.h"

#include "capture/Capture.h"
#include "processor/SecureRandom.h"
#include "proto/Handshake.h"
#include "proto/Hello.h"
#include "proto/Transport.h"

#include <algorithm>
#include <unistd.h>

namespace bridge
{

namespace
{
    constexpr double handshakeLimitMs = 2000.0;
} // namespace

bool Link::readChallenge (proto::FrameReader& reader)
{
    const auto deadline = clock.milliseconds() + handshakeLimitMs;
    std::uint8_t buffer[4096];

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

std::optional<Outcome> Link::handshake (const proto::Discovery& discovery, proto::FrameReader& reader, std::string& helloId)
{
    proto::Nonce nonce {};
    if (! secureRandomBytes (nonce.data(), nonce.size()))
        return Outcome::Unreachable;

    const auto greeting = proto::makeGreeting (nonce);
    if (! sendAll (greeting.data(), greeting.size(), handshakeLimitMs) || ! readChallenge (reader))
        return Outcome::Unreachable;

    // Bytes after the challenge (usually the Welcome) stay in the reader.
    std::array<std::uint8_t, proto::challengeSize> challenge {};
    std::copy (reader.peek(), reader.peek() + challenge.size(), challenge.begin());
    reader.consume (challenge.size());

    switch (proto::checkChallenge (discovery.secret, greeting, challenge.data()))
    {
        case proto::ChallengeResult::Malformed:
            return Outcome::Unreachable;
        case proto::ChallengeResult::WrongProof:
            setView (State::Failed, "proof", {});
            return Outcome::Rejected;
        case proto::ChallengeResult::AppOutdated:
            setView (State::AppOutdated, {}, discovery.version);
            return Outcome::Rejected;
        case proto::ChallengeResult::BridgeOutdated:
            setView (State::BridgeOutdated, {}, discovery.version);
            return Outcome::Rejected;
        case proto::ChallengeResult::WrongVersion:
            setView (State::Failed, "version", {});
            return Outcome::Rejected;
        case proto::ChallengeResult::Agreed:
            break;
    }

    const auto clientProof = proto::proof (proto::Side::Client, discovery.secret, greeting, challenge.data());
    if (! sendAll (clientProof.data(), clientProof.size(), handshakeLimitMs))
        return Outcome::Unreachable;

    proto::Hello hello;
    {
        // The Hello carries the current identity, so nothing posted before it is still news.
        const std::lock_guard guard (viewMutex);
        hello.plugin = identity.plugin;
        hello.build = identity.build;
        hello.format = identity.format;
        hello.hostName = identity.hostName;
        hello.hostVersion = identity.hostVersion;
        hello.id = identity.id;
        hello.role = identity.role;
        hello.name = identity.name;
        pendingStatus = {};
    }

    const auto format = outbox.begin();
    capture.offlineAllowed.exchange (false);
    const auto snapshot = capture.snapshot();

    hello.rate = format.rate;
    hello.channels = format.channels;
    hello.maxFrames = std::clamp (format.maxFrames, 1, proto::formats::mostFrames);
    hello.pid = getpid();
    hello.parentPid = getppid();
    hello.frame = snapshot.frame;
    hello.transport = proto::transportOf (snapshot.host);

    if (! formatSupported (format))
    {
        setView (State::Refused, "format", discovery.version);
        return Outcome::Rejected;
    }

    proto::Bytes frame;
    proto::appendJson (frame, proto::FrameType::Hello, proto::toJson (hello));
    if (! sendAll (frame.data(), frame.size(), handshakeLimitMs))
        return Outcome::Unreachable;

    helloId = hello.id;
    setView (State::Connected, {}, discovery.version);
    return std::nullopt;
}

} // namespace bridge
