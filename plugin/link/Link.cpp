#include "link/Link.h"

#include "capture/Capture.h"
#include "net/HandshakeOpening.h"
#include "link/Session.h"
#include "link/SessionService.h"
#include "net/ThreadName.h"

#include <algorithm>
#include <optional>

#include <poll.h>
#include <sys/socket.h>

namespace bridge
{

void Link::Callback::set (std::function<void()> newCallable)
{
    // Swapped under the lock, destroyed outside it.
    {
        const std::lock_guard guard (lock);
        std::swap (callable, newCallable);
    }
}

void Link::Callback::call()
{
    // Held during the call, so that set() cannot return while the old
    // callable still runs: the processor empties it before it goes away.
    const std::lock_guard guard (lock);

    if (callable)
        callable();
}

double refusalBackoff (double previousMs) noexcept
{
    return previousMs <= 0.0 ? 10000.0 : std::min (2.0 * previousMs, 60000.0);
}

Link::Link (Capture& captureToRead, const Clock& clockToUse, std::string discoveryFolderToUse)
    : clock (clockToUse),
      discoveryFolderGiven (std::move (discoveryFolderToUse)),
      capture (captureToRead),
      service (SessionService::shared())
{
}

Link::~Link()
{
    stopping.exchange (true);

    {
        const std::lock_guard guard (viewMutex);
        wake.notify_all();
    }

    {
        const std::lock_guard guard (socketMutex);
        socket.shutdown (SHUT_RD);
    }

    // A session in the service's hands ends on the pass this wakes.
    service->interrupt();

    if (thread.joinable())
        thread.join();

    closeSocket (socket, socketMutex);
}

bool Link::start (Identity newIdentity)
{
    const std::lock_guard guard (viewMutex);
    auto heldId = std::move (identity.id);
    identity = std::move (newIdentity);

    if (! heldId.empty())
        identity.id = std::move (heldId);

    if (started)
        return true;

    started = true;
    try
    {
        thread = std::thread ([this] {
            nameCallingThread ("sonderine-link");
            run();
        });
    }
    catch (...)
    {
        return false; // no thread: the view stays Starting
    }
    return true;
}

bool Link::adoptAssignedId (const std::string& answered, const std::string& assigned)
{
    const std::lock_guard guard (viewMutex);

    if (identity.id != answered)
        return false;

    identity.id = assigned;
    return true;
}

bool Link::takeAssignedId (const std::string& answered, const std::string& assigned)
{
    if (! adoptAssignedId (answered, assigned))
        return false;

    idChanged.call();
    return true;
}

void Link::setId (std::string id)
{
    {
        const std::lock_guard guard (viewMutex);

        if (identity.id == id)
            return;

        identity.id = std::move (id);
    }

    reconnect.exchange (true);

    {
        const std::lock_guard guard (socketMutex);
        socket.shutdown (SHUT_RDWR);
    }

    service->interrupt();
}

void Link::setName (std::string name)
{
    const std::lock_guard guard (viewMutex);

    if (identity.name == name)
        return;

    identity.name = name;
    pendingStatus.name = std::move (name);
    statusPosted.store (true, std::memory_order_release);
}

Link::View Link::currentView() const
{
    const std::lock_guard guard (viewMutex);
    return view;
}

std::string Link::currentId() const
{
    const std::lock_guard guard (viewMutex);
    return identity.id;
}

Link::Identity Link::currentIdentity() const
{
    const std::lock_guard guard (viewMutex);
    return identity;
}

proto::StatusPatch Link::takePendingStatus()
{
    // Asked on every pass of every session, and almost never with anything
    // to take: the flag spares the lock.
    if (! statusPosted.load (std::memory_order_acquire))
        return {};

    const std::lock_guard guard (viewMutex);
    statusPosted.store (false, std::memory_order_relaxed);
    return std::exchange (pendingStatus, {});
}

bool Link::isStarted() const
{
    const std::lock_guard guard (viewMutex);
    return started;
}

void Link::setView (LinkState state, std::string reason, std::string appVersion)
{
    const std::lock_guard guard (viewMutex);
    view.state = state;
    view.reason = std::move (reason);
    if (state == LinkState::Searching || ! appVersion.empty())
        view.appVersion = std::move (appVersion);
}

void Link::waitFor (double clockMs)
{
    std::unique_lock lock (viewMutex);
    waitUnlessStopping (lock, wake, clock, clockMs, stopping);
}

bool Link::sendAll (const void* data, std::size_t length, double timeoutMs)
{
    return sendAllWithin (socket, data, length, timeoutMs, stopping, clock);
}

namespace
{
/** The application that refused us last, and when it may be tried again
    (after refusalBackoff). Link thread. */
struct Refusal
{
    std::optional<proto::Discovery> by;
    double retryAt = 0.0;
    double backoff = 0.0;

    /** How long to hold off before trying `app` at `now`; 0: try now. */
    double holdOff (const proto::Discovery& app, double now) const
    {
        return by && by->sameInstanceAs (app) && retryAt > now ? retryAt - now : 0.0;
    }

    void record (const proto::Discovery& app, double now)
    {
        backoff = refusalBackoff (backoff);
        retryAt = now + backoff;
        by = app;
    }

    void forget()
    {
        backoff = 0.0;
        by.reset();
    }
};
} // namespace

void Link::run()
{
    Refusal refusal;

    while (! stopping.load())
    {
        const auto app = findApplication();
        if (! app)
            continue;

        // The same application refused us recently: wait, reading the file
        // again at least every 2 s in case it restarts.
        if (const auto holdOff = refusal.holdOff (*app, clock.milliseconds()); holdOff > 0.0)
        {
            waitFor (std::min (holdOff, 2000.0));
            continue;
        }

        const auto outcome = attempt (*app);
        closeSocket (socket, socketMutex);

        // Nobody reads the rings until the next session: the audio thread
        // stops filling them now, not at that session's start.
        capture.setSwitches ({});

        if (stopping.load())
            break;

        if (outcome == Outcome::Rejected)
        {
            refusal.record (*app, clock.milliseconds());
            continue;
        }

        if (outcome == Outcome::Ended)
            refusal.forget();
        else
            setView (LinkState::Searching, {}, {});

        if (! reconnect.load())
            waitFor (2000.0);
    }
}

std::optional<proto::Discovery> Link::findApplication()
{
    Capture::Format format;
    if (capture.reader (format) == nullptr)
    {
        waitFor (50.0); // not prepared yet: the view stays Starting
        return std::nullopt;
    }

    auto lookup = lookUpDiscovery (discoveryFolderGiven.empty() ? discoveryFolder() : discoveryFolderGiven);
    if (! lookup.app)
    {
        // A file we may not open is no application either, but saying
        // "not open" while it plainly runs would send the user the wrong way.
        setView (LinkState::Searching, lookup.notPermitted ? std::string (sandboxReason) : std::string(), {});
        waitFor (2000.0);
    }
    return std::move (lookup.app);
}

Outcome Link::attempt (const proto::Discovery& discovery)
{
    reconnect.exchange (false);
    closeSocket (socket, socketMutex);

    if (! connectLoopback (socket, socketMutex, discovery.port, stopping, clock))
        return Outcome::Unreachable;

    proto::FrameReader reader;
    Outbox outbox (capture, tempoSeen);
    std::string helloId;
    if (const auto refused = handshake (discovery, reader, outbox, helloId))
        return *refused;

    Session session (*this, reader, discovery, std::move (helloId), std::move (outbox));
    const auto outcome = service->run (session);
    tempoSeen = session.lastTempo();
    return outcome;
}

} // namespace bridge
