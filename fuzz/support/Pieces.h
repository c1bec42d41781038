#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz
{

/** Cuts a byte stream into the pieces a socket might hand over: empty ones,
    single bytes, whole frames and more. The cuts come from a 16-bit seed
    that the input supplies, so the fuzzer chooses them without spending the
    stream's own bytes. */
class Pieces
{
public:
    Pieces (const std::uint8_t* bytes, std::size_t count, std::uint16_t seed) noexcept
        : at (bytes), left (count), state (seed | 0x10000u), largest (std::size_t { 1 } << (seed & 15u))
    {
    }

    /** The next piece, which may be empty; false once the stream is used up. */
    bool next (const std::uint8_t*& piece, std::size_t& count) noexcept
    {
        if (left == 0)
            return false;

        count = draw() % (largest + 1);
        if (count > left)
            count = left;

        piece = at;
        at += count;
        left -= count;
        return true;
    }

private:
    /** xorshift32: cheap and the same on every machine. */
    std::uint32_t draw() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    const std::uint8_t* at;
    std::size_t left;
    std::uint32_t state;
    std::size_t largest;
};

/** The first two bytes of an input as the seed of its cuts. */
inline std::uint16_t seedOf (const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint16_t> (bytes[0] | (bytes[1] << 8));
}

} // namespace fuzz
