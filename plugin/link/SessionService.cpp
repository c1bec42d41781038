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

    /** The time left until `when`; 0 when it has passed. */
    std::chrono::nanoseconds timeUntil (Steady::time_point when) noexcept
    {
        return std::max (std::chrono::nanoseconds::zero(),
                         std::chrono::duration_cast<std::chrono::nanoseconds> (when - Steady::now()));
    }

    /** The next regular pass, or the moment a session expects its next block
        when that comes first. */
    template <typename Running>
    Steady::time_point nextWake (const Running& running, Steady::time_point nextPass) noexcept
    {
        auto wake = nextPass;
        for (auto* handover : running)
            if (const auto look = handover->session->nextBlockLook())
                wake = std::min (wake, *look);
        return wake;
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
    // While sessions stream, the thread also wakes just after each block the
    // host finishes, so that a block waits for no regular pass.
    const auto wake = nextWake (running, nextPass);
    const auto timeout = running.empty() ? std::chrono::nanoseconds (-1)
                         : arrived     ? std::chrono::nanoseconds::zero()
                                       : timeUntil (wake);

    Round round;
    round.failed = poller.waitFor (timeout) < 0;
    if (round.failed) // nothing to learn from the descriptors: do not spin
        std::this_thread::sleep_until (running.empty() ? Steady::now() + passInterval : wake);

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
    const auto now = Steady::now();
    for (std::size_t slot = 0; slot < running.size(); ++slot)
    {
        auto& handover = *running[slot];
        auto& session = *handover.session;
        const int ready = session.descriptor() < 0 ? -1 : round.failed ? 0 : poller.readiness (wakeupSlot + 1 + slot);
        const bool arrived = slot >= settled;
        const bool asked = round.woken && session.endRequested();
        const bool block = session.lookForBlock (now);

        if (! round.due && ready == 0 && ! arrived && ! asked && ! block)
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
