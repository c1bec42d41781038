#include "link/SessionService.h"

#include "link/Poller.h"
#include "link/Session.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace bridge
{

namespace
{
    using Steady = std::chrono::steady_clock;
    constexpr auto passInterval = std::chrono::milliseconds (SessionService::passMs);

    /** Whole milliseconds until `when`, rounded up so that a wait never ends
        before it; 0 when it has passed. */
    int millisecondsUntil (Steady::time_point when) noexcept
    {
        const auto left = when - Steady::now();
        if (left <= Steady::duration::zero())
            return 0;
        return static_cast<int> (std::chrono::ceil<std::chrono::milliseconds> (left).count());
    }
} // namespace

std::shared_ptr<SessionService> SessionService::shared()
{
    static std::mutex creating;
    static std::weak_ptr<SessionService> current;

    const std::lock_guard guard (creating);
    if (auto service = current.lock())
        return service;

    auto service = std::make_shared<SessionService>();
    current = service;
    return service;
}

SessionService::SessionService()
{
    try
    {
        thread = std::thread ([this] { serve(); });
    }
    catch (...)
    {
        // No thread: every session runs on its Link thread, as run() says.
    }
}

SessionService::~SessionService()
{
    {
        const std::lock_guard guard (lock);
        quitting = true;
        arrived.notify_all();
    }

    if (thread.joinable())
        thread.join();
}

Outcome SessionService::run (Session& session)
{
    if (! thread.joinable())
        return session.run();

    Handover handover;
    handover.session = &session;

    std::unique_lock guard (lock);
    try
    {
        arrivals.push_back (&handover);
    }
    catch (...)
    {
        guard.unlock();
        return session.run();
    }
    arrived.notify_one();

    handover.ended.wait (guard, [&handover] { return handover.outcome.has_value(); });
    return *handover.outcome;
}

void SessionService::serve()
{
    std::vector<Handover*> running;
    Poller poller;
    auto nextPass = Steady::now();

    while (takeArrivals (running))
    {
        poller.clear();
        for (auto* handover : running)
            poller.watch (handover->session->descriptor(), handover->session->wantsWrite());

        const bool failed = poller.wait (millisecondsUntil (nextPass)) < 0;
        if (failed)
            std::this_thread::sleep_until (nextPass); // nothing to learn from the sockets: do not spin

        const auto now = Steady::now();
        const bool due = now >= nextPass;
        if (due)
        {
            nextPass += passInterval;
            if (nextPass <= now)
                nextPass = now + passInterval; // a late pass is not made up for
        }

        for (std::size_t slot = 0; slot < running.size(); ++slot)
        {
            auto& handover = *running[slot];
            const int ready = handover.session->descriptor() < 0 ? -1 : failed ? 0 : poller.readiness (slot);

            if (! due && ready == 0)
                continue;

            if (const auto outcome = handover.session->pass (ready))
            {
                finish (handover, *outcome);
                running[slot] = nullptr;
            }
        }
        running.erase (std::remove (running.begin(), running.end(), nullptr), running.end());
    }
}

bool SessionService::takeArrivals (std::vector<Handover*>& running)
{
    std::unique_lock guard (lock);

    // Idle, the thread sleeps until a session arrives: no wake-ups at all.
    if (running.empty())
        arrived.wait (guard, [this] { return quitting || ! arrivals.empty(); });

    if (running.empty() && arrivals.empty())
        return false;

    running.insert (running.end(), arrivals.begin(), arrivals.end());
    arrivals.clear();
    return true;
}

void SessionService::finish (Handover& handover, Outcome outcome)
{
    // Notified under the lock: once the Link thread sees the outcome it
    // returns, and the handover on its stack is gone.
    const std::lock_guard guard (lock);
    handover.outcome = outcome;
    handover.ended.notify_one();
}

} // namespace bridge
