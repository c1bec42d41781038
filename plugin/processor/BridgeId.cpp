/*
 * Draws 16 random bytes and spells each as two hexadecimal digits, giving up with an empty string
 * when the random source fails.
 */
#include "processor/BridgeId.h"

#include "processor/SecureRandom.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace bridge
{

namespace
{
constexpr std::string_view hexDigits = "0123456789abcdef";
constexpr std::size_t idBytes = 16;
} // namespace

std::string makeBridgeId()
{
    std::array<std::uint8_t, idBytes> bytes {};

    if (! secureRandomBytes (bytes.data(), bytes.size()))
        return {};

    std::string id;
    id.reserve (2 * idBytes);

    for (const auto byte : bytes)
    {
        // The byte 0x3a gives '3' from its high nibble, then 'a' from its low one.
        id += hexDigits[byte >> 4];
        id += hexDigits[byte & 0x0f];
    }

    return id;
}

bool isBridgeId (std::string_view text) noexcept
{
    return text.size() == 2 * idBytes
           && std::all_of (text.begin(), text.end(), [] (char c) { return hexDigits.find (c) != std::string_view::npos; });
}

} // namespace bridge
