#pragma once

#include "proto/Hello.h"

#include <string>
#include <string_view>

namespace bridge
{

/** A new bridge id: 16 secure random bytes written as 32 lower-case
    hexadecimal digits, high nibble first; empty when no random bytes were
    available. Message thread; allocates. */
std::string makeBridgeId();

/** The id rule the protocol checks in every Welcome. */
using proto::isBridgeId;

} // namespace bridge
