#pragma once

#include "proto/Hello.h"
#include "proto/SecureRandom.h"

#include <string>
#include <string_view>

namespace bridge
{

/** A new bridge id: 16 secure random bytes written as 32 lower-case
    hexadecimal digits, high nibble first, from `random`; empty when it gave
    none. Message thread; allocates. */
std::string makeBridgeId (RandomBytes random = secureRandomBytes);

/** The id rule the protocol checks in every Welcome. */
using proto::isBridgeId;

} // namespace bridge
