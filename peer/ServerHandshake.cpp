#include "ServerHandshake.h"

#include "proto/LittleEndian.h"
#include "proto/SecureRandom.h"

#include <algorithm>

namespace peer
{

using namespace bridge::proto;

ServerHandshake::ServerHandshake (const Options& optionsToUse, const Secret& secretToUse) : options (optionsToUse), secret (secretToUse) {}

ServerHandshake::Step ServerHandshake::readGreeting (FrameReader& reader, std::string& failure)
{
    if (reader.unread() < greetingSize)
        return Step::NeedMore;

    std::copy (reader.peek(), reader.peek() + greetingSize, greeting.begin());
    reader.consume (greetingSize);

    const auto clientLowest = le::load<std::uint16_t> (greeting.data() + 4);
    const auto clientHighest = le::load<std::uint16_t> (greeting.data() + 6);
    if (! std::equal (handshakeMagic.begin(), handshakeMagic.end(), greeting.begin()) || clientLowest < 1 || clientLowest > clientHighest)
    {
        failure = "bad greeting";
        return Step::Failed;
    }

    if (! makeChallenge (clientLowest, clientHighest))
    {
        failure = "no random bytes";
        return Step::Failed;
    }
    return Step::Done;
}

bool ServerHandshake::makeChallenge (std::uint16_t clientLowest, std::uint16_t clientHighest)
{
    const auto lowest = options.lowestVersion;
    const auto highest = options.highestVersion;
    const auto common = std::min (highest, clientHighest);
    chosen = common >= std::max (lowest, clientLowest) ? common : std::uint16_t { 0 };

    std::copy (handshakeMagic.begin(), handshakeMagic.end(), challengeBytes.begin());
    le::store (challengeBytes.data() + 4, chosen);
    le::store (challengeBytes.data() + 6, lowest);
    le::store (challengeBytes.data() + 8, highest);
    le::store (challengeBytes.data() + 10, std::uint16_t { 0 });
    if (! bridge::secureRandomBytes (challengeBytes.data() + 12, nonceSize))
        return false;

    const auto serverProof = proof (Side::Server, secret, greeting, challengeBytes.data());
    std::copy (serverProof.begin(), serverProof.end(), challengeBytes.begin() + provenChallengeSize);
    return true;
}

ServerHandshake::Step ServerHandshake::readProof (FrameReader& reader)
{
    if (reader.unread() < proofSize)
        return Step::NeedMore;

    const auto expected = proof (Side::Client, secret, greeting, challengeBytes.data());
    const bool proven = digestsEqual (expected.data(), reader.peek());
    reader.consume (proofSize);
    return proven ? Step::Done : Step::Failed;
}

} // namespace peer
