/*
 * Fixes the bytes of the opening handshake: the HMAC, the greeting, the message a proof covers and
 * the verdict on a challenge. The helpers use constant secrets and nonces, so expected digests can
 * stand as literals. challenge() signs whatever version fields it is given, which lets the version
 * rules be tested under a valid proof, while editing its bytes afterwards leaves the proof stale
 * and tests the proof check.
 */
#include "proto/Handshake.h"
#include "proto/LittleEndian.h"

#include <gtest/gtest.h>

#include <string>

using namespace bridge::proto;

namespace
{
std::string hex (const std::uint8_t* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
    {
        // High nibble first, so 0x0b becomes "0b" and the text follows memory order.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string hex (const Digest& digest) { return hex (digest.data(), digest.size()); }

// The bytes count up from 0 and all differ, so a swapped or skipped one would change the proofs.
Secret testSecret()
{
    Secret secret {};
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<std::uint8_t> (i);
    return secret;
}

Greeting testGreeting()
{
    Nonce nonce {};
    // This nonce runs from a0 to bf and the one in the challenge from 50 to 6f, so the two can be
    // told apart in a hex dump.
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t> (0xa0 + i);
    return makeGreeting (nonce);
}

/** A challenge with the given version fields and a correct server proof. */
std::array<std::uint8_t, challengeSize> challenge (std::uint16_t chosen, std::uint16_t lowest, std::uint16_t highest,
                                                   const Secret& secret = testSecret())
{
    // Zero filling also sets bytes 10 and 11, the reserved field, which is not written below.
    std::array<std::uint8_t, challengeSize> c {};
    std::copy (handshakeMagic.begin(), handshakeMagic.end(), c.begin());
    le::store (c.data() + 4, chosen);
    le::store (c.data() + 6, lowest);
    le::store (c.data() + 8, highest);
    for (std::size_t i = 0; i < nonceSize; ++i)
        c[12 + i] = static_cast<std::uint8_t> (0x50 + i);
    // Computed last, because it covers the 44 bytes before it: magic, versions, reserved field and
    // nonce. A change to any of them after this point makes the proof wrong.
    const auto serverProof = proof (Side::Server, secret, testGreeting(), c.data());
    std::copy (serverProof.begin(), serverProof.end(), c.begin() + provenChallengeSize);
    return c;
}
} // namespace

TEST (Hmac, Rfc4231Cases1To4)
{
    struct Case
    {
        std::string key;
        std::string message;
        const char* digest;
    };
    std::string key4;
    for (int i = 1; i <= 25; ++i)
        key4 += static_cast<char> (i);

    const Case cases[] = {
        { std::string (20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { std::string (20, '\xaa'), std::string (50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        { key4, std::string (50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hex (hmacSha256 (c.key.data(), c.key.size(), c.message.data(), c.message.size())), c.digest);
}

TEST (Hmac, DigestComparisonSeesEveryByte)
{
    Digest a {};
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // Only the top bit of one byte differs, so a comparison that skips an index or stops early
        // fails for that i.
        auto b = a;
        b[i] ^= 0x80;
        EXPECT_FALSE (digestsEqual (a.data(), b.data())) << i;
    }
    EXPECT_TRUE (digestsEqual (a.data(), a.data()));
}

TEST (Handshake, GreetingIsMagicVersionsAndNonce)
{
    const auto greeting = testGreeting();
    // Four magic bytes, then 01 00 twice for two little-endian version numbers, then the nonce
    // from byte 8: 40 bytes in all.
    EXPECT_EQ (hex (greeting.data(), greeting.size()),
               "534e4442" "01000100"
               "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
}

TEST (Handshake, ProofMessageIsLabelGreetingAndFirst44ChallengeBytes)
{
    const auto c = challenge (1, 1, 1);
    const auto message = proofMessage (Side::Client, testGreeting(), c.data());
    // 23 label bytes + 40 greeting bytes + 44 challenge bytes = 107. The label goes in without its
    // terminating zero, since the greeting starts right at offset 23.
    ASSERT_EQ (message.size(), 107u);
    EXPECT_EQ (std::string (message.begin(), message.begin() + 23), "sonderine-bridge client");
    EXPECT_EQ (hex (message.data() + 23, 40), hex (testGreeting().data(), 40));
    EXPECT_EQ (hex (message.data() + 63, 44),
               "534e4442" "0100" "0100" "0100" "0000"
               "505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f");

    // Both labels are equally long, so only their text separates the two sides. With a shared
    // label, client and server would produce the same proof from the same inputs.
    EXPECT_EQ (std::string (serverLabel.data()), "sonderine-bridge server");
    EXPECT_NE (std::string (clientLabel.data()), std::string (serverLabel.data()));
}

TEST (Handshake, ProofsMatchHandComputedVectors)
{
    // The literals are an independent check: challenge() signs with proof() itself, so the other
    // tests would still agree if both sides of the comparison changed together.
    const auto c = challenge (1, 1, 1);
    EXPECT_EQ (hex (proof (Side::Client, testSecret(), testGreeting(), c.data())),
               "776e263d252dbf823e191e2b49c2fad6e1614fe47bb1242be901dc5d22a310ea");
    EXPECT_EQ (hex (proof (Side::Server, testSecret(), testGreeting(), c.data())),
               "6324f3b64998ca1bdc42a6d5d847c30cb9a2deeb039715c8fd2d357fae38f194");
    EXPECT_EQ (hex (c.data() + 44, 32), "6324f3b64998ca1bdc42a6d5d847c30cb9a2deeb039715c8fd2d357fae38f194");
}

TEST (Handshake, ChallengeChecksInOrder)
{
    struct Case
    {
        std::uint16_t chosen, lowest, highest;
        ChallengeResult result;
    };
    // The range is judged first: a lowest of 0, a lowest above highest, or a nonzero chosen
    // outside the range is Malformed. Next, a chosen of 0 gives BridgeOutdated, even for the range
    // 1 to 1. Last, chosen must be 1. So 4 in 1 to 3 is Malformed, while 2 in 1 to 3 passes the
    // range and ends as WrongVersion.
    const Case cases[] = {
        { 1, 1, 1, ChallengeResult::Agreed },
        { 1, 1, 3, ChallengeResult::Agreed },
        { 2, 2, 2, ChallengeResult::WrongVersion }, // consistent, but the plug-in speaks only 1
        { 2, 1, 3, ChallengeResult::WrongVersion },
        { 2, 1, 2, ChallengeResult::WrongVersion },
        { 0, 2, 2, ChallengeResult::BridgeOutdated },
        { 0, 2, 5, ChallengeResult::BridgeOutdated },
        { 0, 1, 1, ChallengeResult::BridgeOutdated },
        { 0, 0, 1, ChallengeResult::Malformed },
        { 1, 0, 1, ChallengeResult::Malformed },
        { 1, 3, 2, ChallengeResult::Malformed },
        { 4, 1, 3, ChallengeResult::Malformed },
    };
    for (const auto& c : cases)
    {
        // The proof is valid in each row, so the version fields alone decide the result.
        const auto bytes = challenge (c.chosen, c.lowest, c.highest);
        EXPECT_EQ (checkChallenge (testSecret(), testGreeting(), bytes.data()), c.result)
            << c.chosen << " " << c.lowest << " " << c.highest;
    }
}

TEST (Handshake, AnyChangedChallengeByteOrAnotherSecretBreaksTheServerProof)
{
    const auto good = challenge (1, 1, 1);
    for (std::size_t i = 12; i < provenChallengeSize; ++i) // fields before 12 would make it malformed
    {
        auto changed = good;
        changed[i] ^= 0x01;
        EXPECT_EQ (checkChallenge (testSecret(), testGreeting(), changed.data()), ChallengeResult::WrongProof) << i;
    }

    // The reserved bytes are covered too.
    auto reserved = good;
    // The result is WrongProof and not Malformed, so a nonzero reserved byte is no format error in
    // itself.
    reserved[10] = 0x7f;
    EXPECT_EQ (checkChallenge (testSecret(), testGreeting(), reserved.data()), ChallengeResult::WrongProof);

    auto otherSecret = testSecret();
    otherSecret[31] ^= 1;
    EXPECT_EQ (checkChallenge (otherSecret, testGreeting(), good.data()), ChallengeResult::WrongProof);

    auto badMagic = good;
    // The proof covers the magic as well and is stale here too; getting Malformed shows that the
    // format is checked before the proof.
    badMagic[0] = 'X';
    EXPECT_EQ (checkChallenge (testSecret(), testGreeting(), badMagic.data()), ChallengeResult::Malformed);
}
