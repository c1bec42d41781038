#include "link/Link.h"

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

Link::Link (Capture& captureToRead) : capture (captureToRead) {}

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

    if (thread.joinable())
        thread.join();

    closeSocket (socket, socketMutex);
}

void Link::start (Identity newIdentity)
{
    const std::lock_guard guard (viewMutex);
    auto heldId = std::move (identity.id);
    identity = std::move (newIdentity);

    if (! heldId.empty())
        identity.id = std::move (heldId);

    started = true;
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

    const std::lock_guard guard (socketMutex);
    socket.shutdown (SHUT_RDWR);
}

void Link::setName (std::string name)
{
    const std::lock_guard guard (viewMutex);

    if (identity.name == name)
        return;

    identity.name = name;
    pendingStatus.name = std::move (name);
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
    const std::lock_guard guard (viewMutex);
    return std::exchange (pendingStatus, {});
}

bool Link::isStarted() const
{
    const std::lock_guard guard (viewMutex);
    return started;
}

} // namespace bridge
