// The application's 76-byte challenge, checked against the greeting the
// plug-in sent. A fuzzer cannot forge an HMAC, so one input bit asks for the
// challenge to carry the right server proof: the version rules behind the
// proof are then reached too.
//
// Input: flags (1 byte), secret (32), client nonce (32), challenge (76);
// anything after them is ignored.

#include "support/Require.h"

#include "proto/Handshake.h"

#include <algorithm>
#include <vector>

using namespace bridge::proto;

namespace
{
    constexpr std::size_t inputSize = 1 + secretSize + nonceSize + challengeSize;
    constexpr std::uint8_t signChallenge = 1;

    void sign (std::vector<std::uint8_t>& challenge, const Secret& secret, const Greeting& greeting)
    {
        const auto serverProof = proof (Side::Server, secret, greeting, challenge.data());
        std::copy (serverProof.begin(), serverProof.end(), challenge.begin() + provenChallengeSize);
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < inputSize)
        return 0;

    Secret secret {};
    Nonce nonce {};
    std::copy_n (data + 1, secretSize, secret.begin());
    std::copy_n (data + 1 + secretSize, nonceSize, nonce.begin());
    const auto greeting = makeGreeting (nonce);

    // Exactly 76 bytes on the heap, so that a read past the end is caught.
    std::vector<std::uint8_t> challenge (data + 1 + secretSize + nonceSize, data + inputSize);
    if ((data[0] & signChallenge) != 0)
        sign (challenge, secret, greeting);

    const auto expected = proof (Side::Server, secret, greeting, challenge.data());
    const bool proven = std::equal (expected.begin(), expected.end(), challenge.begin() + provenChallengeSize);

    const auto result = checkChallenge (secret, greeting, challenge.data());

    if (! proven)
        fuzz::require (result == ChallengeResult::Malformed || result == ChallengeResult::WrongProof,
                       "nothing but a refusal without the server's proof");
    else
        fuzz::require (result != ChallengeResult::WrongProof, "a right proof is taken");

    if (result == ChallengeResult::Agreed)
    {
        const auto chosen = static_cast<std::uint16_t> (challenge[4] | (challenge[5] << 8));
        fuzz::require (chosen >= lowestVersion && chosen <= highestVersion, "an agreed version this build speaks");
    }
    return 0;
}
