#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bridge
{

/** The framework's blob begins with this word ("VC2!", little-endian). */
constexpr std::uint32_t savedStateMagic = 0x21324356;

/** The document element of a bridge's saved state. */
constexpr auto savedStateTag = "SonderineBridge";

/** The id that a saved-state blob carries, or nothing when the blob is not
    ours or its id is not 32 lower-case hexadecimal characters. Only the
    document element's tag and attributes are read: its children are never
    parsed, so no blob can make the parser recurse deeply. Any thread but the
    audio thread; allocates. */
std::optional<std::string> idFromSavedState (const void* data, int sizeInBytes);

} // namespace bridge
