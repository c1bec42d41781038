#include "link/Link.h"

#include "capture/Capture.h"
#include "net/HandshakeOpening.h"
#include "outbox/Outbox.h"
#include "proto/Handshake.h"
#include "proto/Hello.h"
#include "proto/Transport.h"

#include <algorithm>
#include <unistd.h>

namespace bridge
{

std::optional<Outcome> Link::handshake (const proto::Discovery& discovery, proto::FrameReader& reader, Outbox& outbox,
                                        std::string& helloId)
{
    // Bytes after the challenge (usually the Welcome) stay in the reader.
    const auto opening = openHandshake (socket, reader, discovery.secret, stopping, clock);
    if (opening.reached != HandshakeOpening::Reached::Checked)
        return Outcome::Unreachable;
    if (const auto refused = judgeChallenge (opening.check, discovery))
        return refused;

    const auto clientProof = proto::proof (proto::Side::Client, discovery.secret, opening.greeting, opening.challenge.data());
    if (! sendAll (clientProof.data(), clientProof.size(), handshakeLimitMs))
        return Outcome::Unreachable;

    auto hello = helloOfIdentity();

    // Also switches the capture off, audio and offline alike, until the
    // application asks again in this session.
    const auto format = outbox.begin();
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
        setView (LinkState::Refused, "format", discovery.version);
        return Outcome::Rejected;
    }

    proto::Bytes frame;
    proto::appendJson (frame, proto::FrameType::Hello, proto::toJson (hello));
    if (! sendAll (frame.data(), frame.size(), handshakeLimitMs))
        return Outcome::Unreachable;

    helloId = hello.id;
    setView (LinkState::Connected, {}, discovery.version);
    return std::nullopt;
}

std::optional<Outcome> Link::judgeChallenge (proto::ChallengeResult check, const proto::Discovery& discovery)
{
    switch (check)
    {
        case proto::ChallengeResult::Malformed:
            return Outcome::Unreachable;
        case proto::ChallengeResult::WrongProof:
            setView (LinkState::Failed, "proof", {});
            return Outcome::Rejected;
        case proto::ChallengeResult::AppOutdated:
            setView (LinkState::AppOutdated, {}, discovery.version);
            return Outcome::Rejected;
        case proto::ChallengeResult::BridgeOutdated:
            setView (LinkState::BridgeOutdated, {}, discovery.version);
            return Outcome::Rejected;
        case proto::ChallengeResult::WrongVersion:
            setView (LinkState::Failed, "version", {});
            return Outcome::Rejected;
        case proto::ChallengeResult::Agreed:
            break;
    }
    return std::nullopt;
}

proto::Hello Link::helloOfIdentity()
{
    // The Hello carries the current identity, so nothing posted before it is still news.
    const std::lock_guard guard (viewMutex);
    proto::Hello hello;
    hello.plugin = identity.plugin;
    hello.build = identity.build;
    hello.format = identity.format;
    hello.hostName = identity.hostName;
    hello.hostVersion = identity.hostVersion;
    hello.id = identity.id;
    hello.role = identity.role;
    hello.name = identity.name;
    pendingStatus = {};
    statusPosted.store (false, std::memory_order_relaxed);
    return hello;
}

} // namespace bridge
