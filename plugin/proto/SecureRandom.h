#pragma once

#include <cstddef>
#include <cstdint>

namespace bridge
{

/** Fills `out` with `count` bytes from the operating system's secure random
    source (the Security framework on Apple, getrandom on Linux). Returns false
    when the source fails; `out` then holds nothing usable.
    Any thread but the audio thread (it is a system call); never allocates. */
bool secureRandomBytes (std::uint8_t* out, std::size_t count) noexcept;

/** A source of random bytes with secureRandomBytes' contract. Whoever makes
    ids takes one, so that a test can hand in a source that fails. */
using RandomBytes = bool (*) (std::uint8_t* out, std::size_t count) noexcept;

} // namespace bridge
