/*
 * Computes HMAC-SHA256 with JUCE's SHA-256 and compares digests without an early exit.
 * hmacSha256() hashes twice, and the second pass takes the first one's digest as its message;
 * padded() lays out the input of both.
 */
#include "proto/Hmac.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cassert>
#include <cstring>

namespace bridge::proto
{

namespace
{
    constexpr std::size_t blockSize = 64;

    Digest sha256Of (const juce::MemoryBlock& data)
    {
        const juce::SHA256 hash (data);
        const auto raw = hash.getRawData();
        Digest digest {};
        std::memcpy (digest.data(), raw.getData(), digest.size());
        return digest;
    }

    juce::MemoryBlock padded (const std::uint8_t* block, std::uint8_t pad, const void* tail, std::size_t tailLength)
    {
        // The key block and the message form one contiguous input: a 107-byte message makes 171
        // bytes, the 32-byte inner digest 96.
        juce::MemoryBlock data (blockSize + tailLength);
        auto* bytes = static_cast<std::uint8_t*> (data.getData());
        for (std::size_t i = 0; i < blockSize; ++i)
            bytes[i] = static_cast<std::uint8_t> (block[i] ^ pad);
        if (tailLength > 0)
            std::memcpy (bytes + blockSize, tail, tailLength);
        return data;
    }
} // namespace

Digest hmacSha256 (const void* key, std::size_t keyLength, const void* message, std::size_t messageLength)
{
    assert (keyLength <= blockSize);

    // Starts as zeros, so a 32-byte key fills the first half and the rest stays 0.
    std::uint8_t block[blockSize] {};
    std::memcpy (block, key, std::min (keyLength, blockSize));

    const auto inner = sha256Of (padded (block, 0x36, message, messageLength));
    return sha256Of (padded (block, 0x5c, inner.data(), inner.size()));
}

bool digestsEqual (const std::uint8_t* a, const std::uint8_t* b) noexcept
{
    // Collects differing bits with OR: a single pair such as 0x10 and 0x11 leaves 0x01 set,
    // whatever follows.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < std::tuple_size_v<Digest>; ++i)
        difference = static_cast<std::uint8_t> (difference | (a[i] ^ b[i]));

    // Read through a volatile so the compiler cannot return early on the first
    // difference it could prove.
    const volatile std::uint8_t result = difference;
    return result == 0;
}

} // namespace bridge::proto
