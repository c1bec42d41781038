#pragma once

#include <cstddef>
#include <string>

namespace peer
{

/** Lower-case hexadecimal of `size` bytes, high nibble first. */
std::string toHex (const void* bytes, std::size_t size);

} // namespace peer
