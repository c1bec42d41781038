#pragma once

#include <cstddef>
#include <string>

namespace peer
{

/** Fills `size` bytes from the system's secure random source; false on failure. */
bool secureRandom (void* bytes, std::size_t size) noexcept;

/** Lower-case hexadecimal of `size` bytes. */
std::string toHex (const void* bytes, std::size_t size);

/** A fresh bridge id: 32 lower-case hexadecimal characters, or empty. */
std::string freshId();

} // namespace peer
