#include "link/SessionService.h"

#include "link/BlockPace.h"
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

    /** The poller's first slot watches the wake-up; the sessions follow. */
    constexpr std::size_t wakeupSlot = 0;

    /** The time left until `when`; zero when it has passed. */
    std::chrono::nanoseconds timeUntil (Steady::time_point when) noexcept
    {
        return std::max (std::chrono::nanoseconds::zero(), std::chrono::duration_cast<std::chrono::nanoseconds> (when - Steady::now()));
    }

    /** The lowest seat no running session holds. A session keeps its seat
        while others come and go, so their turns stay where they were; a
        newcomer fills the hole a session left, so the seats stay dense and
        the turns even. */
    template <typename Handovers>
    std::size_t lowestFreeSeat (const Handovers& running) noexcept
    {
        for (std::size_t seat = 0;; ++seat)
            if (std::none_of (running.begin(), running.end(), [seat] (const auto* h) { return h->seat == seat; }))
                return seat;
    }

    BlockPace::Duration inTime (double seconds) noexcept
    {
        return std::chrono::duration_cast<BlockPace::Duration> (std::chrono::duration<double> (seconds));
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
    BlockPace pace;

    for (;;)
    {
        const auto settled = running.size();
        if (! takeArrivals (running))
            return;

        const auto wake = waitForRound (poller, running, running.size() > settled, pace);
        const auto look = wake.round.look ? lookAtBlocks (running, ! pace.retrying()) : BlockPace::Look {};
        passRound (poller, running, settled, wake, pace);
        pace.finish (wake.round, Steady::now(), look);
    }
}

SessionService::Wake SessionService::waitForRound (Poller& poller, const std::vector<Handover*>& running, bool arrived,
                                                   BlockPace& pace)
{
    poller.clear();
    poller.watch (wakeup.descriptor(), false);
    for (auto* handover : running)
        poller.watch (handover->session->descriptor(), handover->session->wantsWrite());

    // Idle, the thread sleeps until woken: no wake-ups at all. A session
    // that has just arrived is passed without waiting for the next round.
    const auto due = pace.nextWake();
    const auto timeout = running.empty() ? std::chrono::nanoseconds (-1) : arrived ? std::chrono::nanoseconds::zero() : timeUntil (due);

    Wake wake;
    wake.failed = poller.waitFor (timeout) < 0;
    if (wake.failed) // nothing to learn from the descriptors: do not spin
        std::this_thread::sleep_until (running.empty() ? Steady::now() + BlockPace::regularPass : due);

    // Drained before the sessions are asked, so that a signal after it ends
    // the next wait at once instead of being lost.
    wake.woken = ! wake.failed && poller.readiness (wakeupSlot) != 0;
    if (wake.woken)
        wakeup.drain();

    wake.round = pace.begin (Steady::now());
    return wake;
}

BlockPace::Look SessionService::lookAtBlocks (std::vector<Handover*>& running, bool newRound) noexcept
{
    BlockPace::Look look;
    for (auto* handover : running)
    {
        const auto progress = handover->session->progress();
        BlockPace::see (handover->sighting, progress.frames, progress.streaming, inTime (progress.blockSeconds), newRound, look);
    }
    return look;
}

void SessionService::passRound (const Poller& poller, std::vector<Handover*>& running, std::size_t settled, const Wake& wake,
                                const BlockPace& pace)
{
    for (std::size_t slot = 0; slot < running.size(); ++slot)
    {
        auto& handover = *running[slot];
        auto& session = *handover.session;
        const int ready = session.descriptor() < 0 ? -1 : wake.failed ? 0 : poller.readiness (wakeupSlot + 1 + slot);
        const bool arrived = slot >= settled;
        const bool asked = wake.woken && session.endRequested();
        const bool due = pace.passes (wake.round, handover.seat);

        if (! due && ready == 0 && ! arrived && ! asked)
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

    for (auto* arrival : arrivals)
    {
        arrival->seat = lowestFreeSeat (running);
        running.push_back (arrival);
    }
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
