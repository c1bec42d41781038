#pragma once

#include "net/Clock.h"
#include "link/LinkView.h"
#include "net/Socket.h"
#include "proto/Status.h"

#include <string>

namespace bridge
{

/** What a session needs from the bridge it runs for, and nothing more: the
    connected socket, the clock, the pending status, the view, and the few
    decisions that belong to the bridge rather than the session.
    The Link implements it; a session calls it from whichever thread runs
    the session's passes (the session thread), while the bridge's Link
    thread waits for the outcome. */
class SessionLink
{
public:
    virtual ~SessionLink() = default;

    /** Whether the bridge is being removed or asked to reconnect: the
        session then says goodbye and ends. Any thread. */
    virtual bool sessionMustEnd() const noexcept = 0;

    virtual Socket& sessionSocket() noexcept = 0;
    virtual const Clock& sessionClock() const noexcept = 0;

    /** The status changes posted since the last call, leaving none pending. Allocates. */
    virtual proto::StatusPatch takePendingStatus() = 0;

    /** Publishes the view the editor shows (see Link::setView). Allocates. */
    virtual void setView (LinkState state, std::string reason, std::string appVersion) = 0;

    /** Takes the id the application assigned in answer to `answered`, unless
        the host set another id meanwhile; says whether it did. Allocates. */
    virtual bool takeAssignedId (const std::string& answered, const std::string& assigned) = 0;
};

} // namespace bridge
