#include "link/BlockClock.h"

#include <algorithm>
#include <cmath>

namespace bridge
{

bool BlockClock::look (std::uint64_t frames, double rate, bool streaming, TimePoint now) noexcept
{
    const bool advanced = seen && frames > lastFrames;
    const auto advance = advanced ? frames - lastFrames : 0;
    const bool restarted = seen && frames < lastFrames; // a new ring counts afresh
    seen = true;
    lastFrames = frames;

    if (! streaming || restarted || ! (rate > 0.0) || ! std::isfinite (rate))
    {
        stopFollowing();
        return advanced;
    }

    if (! advanced)
    {
        // Too early for the block: look again shortly, unless the blocks stopped coming.
        if (following)
        {
            if (now - lastFind > 4 * period)
                stopFollowing();
            else if (now >= planned)
                planned = now + retry;
        }
        return false;
    }

    learnBlock (advance);
    const auto blockSeconds = static_cast<double> (shortestAdvance()) / rate;
    period = std::chrono::duration_cast<Duration> (std::chrono::duration<double> (blockSeconds));
    if (period < shortestPeriod || period > longestPeriod)
    {
        stopFollowing();
        return true;
    }

    // Planned from the planned look that found the block, not from when the
    // thread happened to wake: a late wake-up must not push every later look
    // later. A find at any other moment starts the plan afresh.
    const auto base = following && now >= planned ? planned : now;
    planned = base + period - creep;
    if (planned <= now)
        planned = now + period - creep;
    lastFind = now;
    following = true;
    return true;
}

std::optional<BlockClock::TimePoint> BlockClock::nextLook() const noexcept
{
    if (! following)
        return std::nullopt;
    return planned;
}

void BlockClock::learnBlock (std::uint64_t advance) noexcept
{
    advances[advanceCount % remembered] = advance;
    ++advanceCount;
}

std::uint64_t BlockClock::shortestAdvance() const noexcept
{
    const auto count = static_cast<std::ptrdiff_t> (std::min (advanceCount, remembered));
    return *std::min_element (advances.begin(), advances.begin() + count);
}

} // namespace bridge
