/*
 * Draws an id from the given random source and spells it in hexadecimal; when the source fails the
 * id is empty, never a string of zeros.
 */
#include "proto/BridgeId.h"

#include "proto/SecureRandom.h"

#include <array>
#include <cstdint>

namespace bridge
{

namespace
{
constexpr std::string_view hexDigits = "0123456789abcdef";
constexpr std::size_t idBytes = 16;
} // namespace

std::string makeBridgeId (RandomBytes random)
{
    std::array<std::uint8_t, idBytes> bytes {};

    if (! random (bytes.data(), bytes.size()))
        return {};

    std::string id;
    id.reserve (2 * idBytes);

    for (const auto byte : bytes)
    {
        // A byte of 0x3c gives digits 3 and 12, written "3c".
        id += hexDigits[byte >> 4];
        id += hexDigits[byte & 0x0f];
    }

    return id;
}

} // namespace bridge
