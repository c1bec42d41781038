#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bridge::proto
{

using Digest = std::array<std::uint8_t, 32>;

/** HMAC-SHA256 (RFC 2104; block 64 bytes, pads 0x36 and 0x5c). Keys here are
    the 32-byte shared secret, so a key is used zero-padded and never hashed
    first: keys longer than 64 bytes are not supported. Any thread; allocates. */
Digest hmacSha256 (const void* key, std::size_t keyLength, const void* message, std::size_t messageLength);

/** Compares two digests in time that does not depend on where they differ,
    so a peer cannot learn a proof byte by byte from response times. */
bool digestsEqual (const std::uint8_t* a, const std::uint8_t* b) noexcept;

} // namespace bridge::proto
