#pragma once

#include <string>
#include <string_view>

namespace bridge
{

/** A new bridge id: 16 secure random bytes written as 32 lower-case
    hexadecimal digits, high nibble first; empty when no random bytes were
    available. Message thread; allocates. */
std::string makeBridgeId();

/** Whether `text` is a bridge id: exactly 32 characters, each one of
    "0123456789abcdef". Any thread; never allocates. */
bool isBridgeId (std::string_view text) noexcept;

} // namespace bridge
