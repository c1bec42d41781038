#pragma once

#include "proto/Hmac.h"

#include <array>
#include <cstdint>

namespace bridge::proto
{

/** The raw messages before framing starts, and the proofs over them. */
constexpr std::array<std::uint8_t, 4> handshakeMagic { 'S', 'N', 'D', 'B' };
constexpr std::uint16_t lowestVersion = 1;
constexpr std::uint16_t highestVersion = 1;

constexpr std::size_t nonceSize = 32;
constexpr std::size_t secretSize = 32;
constexpr std::size_t greetingSize = 40;
constexpr std::size_t challengeSize = 76;
constexpr std::size_t provenChallengeSize = 44; ///< the challenge bytes before its proof
constexpr std::size_t proofSize = 32;
constexpr std::size_t labelSize = 23;
constexpr std::size_t proofMessageSize = labelSize + greetingSize + provenChallengeSize; // 107

/** The two fixed labels that keep a proof of one side from being replayed as
    the other's. The application uses the same two texts. */
constexpr std::array<char, labelSize + 1> clientLabel { "sonderine-bridge client" };
constexpr std::array<char, labelSize + 1> serverLabel { "sonderine-bridge server" };

using Nonce = std::array<std::uint8_t, nonceSize>;
using Secret = std::array<std::uint8_t, secretSize>;
using Greeting = std::array<std::uint8_t, greetingSize>;

enum class Side
{
    Client, ///< the plug-in's proof
    Server, ///< the application's proof
};

/** The plug-in's greeting: magic, lowest and highest version, client nonce. */
Greeting makeGreeting (const Nonce& clientNonce) noexcept;

/** The 107-byte input of a proof: the side's label, the greeting and the
    first 44 challenge bytes. */
std::array<std::uint8_t, proofMessageSize> proofMessage (Side side, const Greeting& greeting, const std::uint8_t* challenge) noexcept;

/** HMAC-SHA256 keyed with the secret over the side's proof message.
    `challenge` points at least at the first 44 challenge bytes. */
Digest proof (Side side, const Secret& secret, const Greeting& greeting, const std::uint8_t* challenge);

/** What checking a challenge decides, in the order the checks run. */
enum class ChallengeResult
{
    Agreed,         ///< send the client proof, then the Hello
    Malformed,      ///< wrong magic or inconsistent version fields
    WrongProof,     ///< the server does not know the secret: "proof"
    AppOutdated,    ///< no common version, the application is the older side
    BridgeOutdated, ///< no common version, the plug-in is the older side
    WrongVersion,   ///< the chosen version is not the expected one: "version"
};

/** Checks a 76-byte challenge against the greeting that was sent. The proof
    comparison takes the same time wherever the bytes differ. */
ChallengeResult checkChallenge (const Secret& secret, const Greeting& greeting, const std::uint8_t* challenge);

} // namespace bridge::proto

static_assert (sizeof (bridge::proto::clientLabel) == bridge::proto::labelSize + 1
               && sizeof (bridge::proto::serverLabel) == bridge::proto::labelSize + 1);
