#pragma once

#include "proto/Frame.h"
#include "proto/Status.h"

#include <cstdint>

namespace bridge
{

/** Paces a session's status frames: identity and format changes, and the
    transport's latest state with the frame it changed at, wait here and
    leave merged in one status frame at most every 100 ms, newer values in
    place of older ones, so a host that changes them block by block does not
    flood the application.

    Used through the Outbox that owns it, on that Outbox's thread; holds no
    lock. Time comes only from the caller. */
class StatusCoalescer
{
public:
    /** Forgets everything waiting; the next status may leave at once. Frees
        what waited, allocates nothing. */
    void reset();

    /** Takes identity or format changes: each present field replaces the one
        waiting. Allocates as the texts are copied. */
    void inform (const proto::StatusPatch& patch);

    /** Takes the transport's state as of `frame` in place of any waiting.
        Never allocates. */
    void setTransport (std::uint64_t frame, const proto::Transport& transport) noexcept;

    /** Whether a transport state waits to be sent. */
    bool transportWaits() const noexcept { return transportPatch.transport.has_value(); }

    /** Whether `next` would replace a stop that waits: a stop waits and
        `next` is no stop (known, neither playing nor rendering offline). */
    bool wouldReplaceStop (const proto::Transport& next) const noexcept;

    /** Appends one status frame with everything waiting, identity and format
        first and the transport last. True when nothing waits any more; false
        when something waits but the last status frame is less than 100 ms
        old. Allocates the JSON, and as `out` grows. */
    bool send (double now, proto::Bytes& out);

private:
    /** Long before any time the clock gives: the first status is never held. */
    static constexpr double longAgo = -1.0e18;

    proto::StatusPatch transportPatch;
    proto::StatusPatch infoPatch;
    double lastSentAt = longAgo;
};

} // namespace bridge
