/*
 * Builds the plug-in's greeting and judges the challenge that answers it. checkChallenge() needs
 * the very greeting that was sent, because the server's proof covers its bytes, client nonce
 * included. It tests the plain fields first, then the proof, then the version choice, so a verdict
 * about versions is given only once the proof has matched.
 */
#include "proto/Handshake.h"

#include "proto/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace bridge::proto
{

Greeting makeGreeting (const Nonce& clientNonce) noexcept
{
    Greeting greeting {};
    std::copy (handshakeMagic.begin(), handshakeMagic.end(), greeting.begin());
    le::store (greeting.data() + 4, lowestVersion);
    le::store (greeting.data() + 6, highestVersion);
    std::copy (clientNonce.begin(), clientNonce.end(), greeting.begin() + 8);
    return greeting;
}

std::array<std::uint8_t, proofMessageSize> proofMessage (Side side, const Greeting& greeting, const std::uint8_t* challenge) noexcept
{
    const auto& label = side == Side::Client ? clientLabel : serverLabel;

    std::array<std::uint8_t, proofMessageSize> message {};
    // Copies 23 characters and leaves out the label's terminating zero; the greeting then starts
    // at byte 23 and the challenge at 63, ending at 107.
    std::memcpy (message.data(), label.data(), labelSize);
    std::memcpy (message.data() + labelSize, greeting.data(), greetingSize);
    std::memcpy (message.data() + labelSize + greetingSize, challenge, provenChallengeSize);
    return message;
}

Digest proof (Side side, const Secret& secret, const Greeting& greeting, const std::uint8_t* challenge)
{
    const auto message = proofMessage (side, greeting, challenge);
    return hmacSha256 (secret.data(), secret.size(), message.data(), message.size());
}

ChallengeResult checkChallenge (const Secret& secret, const Greeting& greeting, const std::uint8_t* challenge)
{
    const auto chosen = le::load<std::uint16_t> (challenge + 4);
    const auto lowest = le::load<std::uint16_t> (challenge + 6);
    const auto highest = le::load<std::uint16_t> (challenge + 8);

    const bool magicMatches = std::equal (handshakeMagic.begin(), handshakeMagic.end(), challenge);
    // Version 0 is kept out of the range because a chosen version of 0 stands for "none in
    // common".
    const bool rangeValid = lowest >= 1 && lowest <= highest;
    const bool chosenValid = chosen == 0 || (chosen >= lowest && chosen <= highest);

    if (! magicMatches || ! rangeValid || ! chosenValid)
        return ChallengeResult::Malformed;

    const auto expectedProof = proof (Side::Server, secret, greeting, challenge);
    // The proof lies right behind the 44 bytes it covers, which include the version fields read
    // above.
    if (! digestsEqual (expectedProof.data(), challenge + provenChallengeSize))
        return ChallengeResult::WrongProof;

    if (chosen == 0)
        return highest < lowestVersion ? ChallengeResult::AppOutdated : ChallengeResult::BridgeOutdated;

    // The highest version both ranges hold. An application range of 1 to 3 gives 1; a range of 2
    // to 3 gives a common value of 1, below 2, so 0 is expected and no non-zero choice can match.
    const auto common = std::min (highest, highestVersion);
    const auto expected = common >= std::max (lowest, lowestVersion) ? common : std::uint16_t { 0 };

    return chosen == expected ? ChallengeResult::Agreed : ChallengeResult::WrongVersion;
}

} // namespace bridge::proto
