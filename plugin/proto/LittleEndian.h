#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace bridge::proto
{

/** A growable byte array: the outgoing buffer, a frame's payload, a record. */
using Bytes = std::vector<std::uint8_t>;

/** Little-endian integers and IEEE 754 floats, written and read byte by byte
    so the wire layout does not depend on the machine's byte order.
    Any thread; the store* and load* functions never allocate. */
namespace le
{
    template <typename Int>
    inline void store (std::uint8_t* at, Int value) noexcept
    {
        auto bits = static_cast<std::uint64_t> (value);
        for (std::size_t i = 0; i < sizeof (Int); ++i, bits >>= 8)
            at[i] = static_cast<std::uint8_t> (bits & 0xffu);
    }

    template <typename Int>
    inline Int load (const std::uint8_t* at) noexcept
    {
        std::uint64_t bits = 0;
        for (std::size_t i = sizeof (Int); i-- > 0;)
            bits = (bits << 8) | at[i];
        return static_cast<Int> (bits);
    }

    inline void storeDouble (std::uint8_t* at, double value) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        store (at, bits);
    }

    inline double loadDouble (const std::uint8_t* at) noexcept
    {
        const auto bits = load<std::uint64_t> (at);
        double value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    /** Appends an integer to a growable array (allocates). */
    template <typename Int>
    inline void append (Bytes& out, Int value)
    {
        const auto at = out.size();
        out.resize (at + sizeof (Int));
        store (out.data() + at, value);
    }
} // namespace le

} // namespace bridge::proto
