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
    constexpr auto passInterval = std::chrono::milliseconds (Session::passMs);

    /** The poller's first slot watches the wake-up; the sessions follow. */
    constexpr std::size_t wakeupSlot = 0;

    /** The time left until `when`; zero when it has passed. */
    std::chrono::nanoseconds timeUntil (Steady::time_point when) noexcept
    {
        return std::max (std::chrono::nanoseconds::zero(), std::chrono::duration_cast<std::chrono::nanoseconds> (when - Steady::now()));
    }

    /** The regular pass after the one due at `due`; a late pass is not made up for. */
    Steady::time_point passAfter (Steady::time_point due, Steady::time_point now) noexcept
    {
        const auto next = due + passInterval;
        return next <= now ? now + passInterval : next;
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
    Schedule schedule { Steady::now(), std::nullopt };
    BlockPace pace;

    for (;;)
    {
        const auto settled = running.size();
        if (! takeArrivals (running))
            return;

        const auto round = waitForRound (poller, running, running.size() > settled, schedule);
        const auto look = round.look ? lookAtBlocks (running, ! pace.retrying()) : BlockPace::Look {};
        passRound (poller, running, settled, round, pace);

        // A retry is timed from the end of the pass, so that a long pass of
        // many sessions does not leave it due at once.
        if (round.look)
            schedule.nextLook = pace.after (round.planned, Steady::now(), look);
    }
}

SessionService::Round SessionService::waitForRound (Poller& poller, const std::vector<Handover*>& running, bool arrived,
                                                    Schedule& schedule)
{
    poller.clear();
    poller.watch (wakeup.descriptor(), false);
    for (auto* handover : running)
        poller.watch (handover->session->descriptor(), handover->session->wantsWrite());

    // Idle, the thread sleeps until woken: no wake-ups at all. A session
    // that has just arrived is passed without waiting for the next round.
    const auto wake = schedule.nextLook ? std::min (*schedule.nextLook, schedule.nextPass) : schedule.nextPass;
    const auto timeout = running.empty() ? std::chrono::nanoseconds (-1) : arrived ? std::chrono::nanoseconds::zero() : timeUntil (wake);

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
    if (schedule.nextLook && now >= *schedule.nextLook)
    {
        // A look passes every session, so the regular pass waits a whole interval after it.
        round.look = round.due = true;
        round.planned = *schedule.nextLook;
        schedule.nextLook.reset();
        schedule.nextPass = now + passInterval;
    }
    else if (now >= schedule.nextPass)
    {
        // Not following the blocks, the regular pass looks at them, which is
        // how following begins.
        round.due = true;
        round.look = ! schedule.nextLook.has_value();
        round.planned = schedule.nextPass;
        schedule.nextPass = passAfter (schedule.nextPass, now);
    }
    return round;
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

void SessionService::passRound (const Poller& poller, std::vector<Handover*>& running, std::size_t settled, Round round,
                                const BlockPace& pace)
{
    for (std::size_t slot = 0; slot < running.size(); ++slot)
    {
        auto& handover = *running[slot];
        auto& session = *handover.session;
        const int ready = session.descriptor() < 0 ? -1 : round.failed ? 0 : poller.readiness (wakeupSlot + 1 + slot);
        const bool arrived = slot >= settled;
        const bool asked = round.woken && session.endRequested();

        const bool due = round.due && (! round.look || pace.inTurn (slot));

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
