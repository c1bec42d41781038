#pragma once

#include <cstdint>
#include <string>

namespace bridge
{

/** The connection's state as the editor shows it. */
enum class LinkState : std::int32_t
{
    Starting = 0,
    Searching = 1,
    AppOutdated = 2,
    BridgeOutdated = 3,
    Failed = 4,
    Refused = 5,
    Connected = 6,
    Measuring = 7,
};

/** The reason that goes with `Searching` when the discovery file exists but
    may not be opened: inside a plug-in host, the host's sandbox. */
inline constexpr const char* sandboxReason = "sandbox";

/** What the editor shows of the connection: its state and texts together. */
struct LinkView
{
    LinkState state = LinkState::Starting;
    std::string reason;     ///< a reason word, or the application's refusal reason
    std::string appVersion; ///< the application's version, when known

    bool operator== (const LinkView&) const = default;
};

} // namespace bridge
