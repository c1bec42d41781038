#include "link/SessionService.h"

#include "link/Session.h"
#include "net/Poller.h"
#include "net/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace bridge
{

namespace
{
    using Steady = std::chrono::steady_clock;
    constexpr auto passInterval = std::chrono::milliseconds (Session::passMs);

    /** The poller's first slot watches the wake-up; the sessions follow. */
    constexpr std::size_t wakeupSlot = 0;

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
    // Without the descriptor that wakes it, the thread would learn of a new
    // session only by chance: the sessions then run on their Link threads.
    if (! wakeup.isValid())
        return;

    try
    {
        thread = std::thread ([this] {
            nameCallingThread ("sonderine-sess");
            serve();
        });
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
    }
    wakeup.signal();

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
    wakeup.signal();

    handover.ended.wait (guard, [&handover] { return handover.outcome.has_value(); });
    return *handover.outcome;
}

void SessionService::interrupt() noexcept
{
    wakeup.signal();
}

void SessionService::serve()
{
    std::vector<Handover*> running;
    Poller poller;
    auto nextPass = Steady::now();

    for (;;)
    {
        const auto settled = running.size();
        if (! takeArrivals (running))
            return;

        const auto round = waitForRound (poller, running, running.size() > settled, nextPass);
        passRound (poller, running, settled, round);
    }
}

SessionService::Round SessionService::waitForRound (Poller& poller, const std::vector<Handover*>& running, bool arrived,
                                                    Steady::time_point& nextPass)
{
    poller.clear();
    poller.watch (wakeup.descriptor(), false);
    for (auto* handover : running)
        poller.watch (handover->session->descriptor(), handover->session->wantsWrite());

    // Idle, the thread sleeps until woken: no wake-ups at all. A session
    // that has just arrived is passed without waiting for the next round.
    const int timeout = running.empty() ? -1 : arrived ? 0 : millisecondsUntil (nextPass);

    Round round;
    round.failed = poller.wait (timeout) < 0;
    if (round.failed) // nothing to learn from the descriptors: do not spin
        std::this_thread::sleep_until (running.empty() ? Steady::now() + passInterval : nextPass);

    // Drained before the sessions are asked, so that a signal after it ends
    // the next wait at once instead of being lost.
    round.woken = ! round.failed && poller.readiness (wakeupSlot) != 0;
    if (round.woken)
        wakeup.drain();

    const auto now = Steady::now();
    round.due = now >= nextPass;
    if (round.due)
    {
        nextPass += passInterval;
        if (nextPass <= now)
            nextPass = now + passInterval; // a late pass is not made up for
    }
    return round;
}

void SessionService::passRound (const Poller& poller, std::vector<Handover*>& running, std::size_t settled, Round round)
{
    for (std::size_t slot = 0; slot < running.size(); ++slot)
    {
        auto& handover = *running[slot];
        auto& session = *handover.session;
        const int ready = session.descriptor() < 0 ? -1 : round.failed ? 0 : poller.readiness (wakeupSlot + 1 + slot);
        const bool arrived = slot >= settled;
        const bool asked = round.woken && session.endRequested();

        if (! round.due && ready == 0 && ! arrived && ! asked)
            continue;

        if (const auto outcome = session.pass (ready))
        {
            finish (handover, *outcome);
            running[slot] = nullptr;
        }
    }
    running.erase (std::remove (running.begin(), running.end(), nullptr), running.end());
}

bool SessionService::takeArrivals (std::vector<Handover*>& running)
{
    const std::lock_guard guard (lock);

    if (quitting && running.empty() && arrivals.empty())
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
