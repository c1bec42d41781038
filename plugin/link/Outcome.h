#pragma once

namespace bridge
{

/** How one connection attempt ended. */
enum class Outcome
{
    Unreachable, ///< the application could not be reached, or the exchange broke off
    Ended,       ///< a session or attempt ended without blame
    Rejected,    ///< the application was reached but the bridge must not simply retry
};

} // namespace bridge
