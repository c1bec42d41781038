#include "link/BlockPace.h"

#include <algorithm>
#include <bit>

namespace bridge
{

namespace
{
    /** Looks in a row that find nothing streaming before following stops. */
    constexpr int quietLooksToStop = 4;

    /** More rounds than this, among the last 16, needed a retry: the host's
        blocks do not come at a steady pace, and following costs wake-ups
        without shortening the wait. */
    constexpr int unsteadyRounds = 8;

    constexpr int roundsPerDoubling = 4;
} // namespace

void BlockPace::see (Sighting& seen, std::uint64_t frames, bool streaming, Duration block, bool newRound, Look& look) noexcept
{
    if (newRound)
    {
        seen.owed = seen.moved;
        seen.moved = false;
    }
    if (frames != seen.frames)
    {
        seen.frames = frames;
        seen.moved = true;
    }
    if (! streaming)
    {
        seen.moved = seen.owed = false; // nothing to send: nothing to wait for
        return;
    }

    if (seen.moved)
    {
        ++look.fresh;
        if (block > Duration::zero() && (look.block == Duration::zero() || block < look.block))
            look.block = block;
    }
    else if (seen.owed)
    {
        ++look.late;
    }
}

std::optional<BlockPace::TimePoint> BlockPace::after (TimePoint planned, TimePoint now, const Look& look) noexcept
{
    if (look.block > Duration::zero())
        learnBlock (look.block);

    if (look.fresh == 0 && look.late == 0)
    {
        retried = false;
        if (++quietLooks >= quietLooksToStop || ! following)
            return stopFollowing (now, false);
        return planned + step();
    }
    quietLooks = 0;

    // Several blocks a step: a look takes them however they fall within it,
    // and the phase is not worth the retries.
    if (look.late == 0 || (look.fresh > 0 && step() > period()))
        return complete (planned);

    // Too early: some block is not there yet.
    if (! following)
        return std::nullopt;

    if (! retried)
    {
        // Soon enough to take a block the creep has just run ahead of.
        retried = true;
        hadRetry = true;
        return now + std::max (retryDelay, creepNow());
    }

    // Still missing after the retry: the round ends without it, and the next
    // one is planned from the retry, a little later than this one was.
    return complete (planned);
}

std::optional<BlockPace::TimePoint> BlockPace::complete (TimePoint base)
{
    retryHistory = ((retryHistory << 1) | (hadRetry ? 1u : 0u)) & ((1u << blockWindow) - 1);
    roundsWithoutRetry = hadRetry ? 0 : roundsWithoutRetry + 1;
    retried = false;
    hadRetry = false;

    if (holdUntil && base < *holdUntil)
        return std::nullopt;
    holdUntil.reset();

    if (std::popcount (retryHistory) > unsteadyRounds)
        return stopFollowing (base, true);

    const auto blockPeriod = period();
    if (blockPeriod <= Duration::zero() || blockPeriod > longestPeriod)
        return stopFollowing (base, false);

    following = true;
    return base + step() - (step() > blockPeriod ? Duration::zero() : creepNow());
}

BlockPace::Duration BlockPace::creepNow() const noexcept
{
    // Doubled every few rounds that find their blocks at once: far from
    // the blocks, the looks close in within a few dozen rounds; near them,
    // a retry every few rounds keeps the creep small.
    const auto doublings = std::min (roundsWithoutRetry / roundsPerDoubling, 16);
    return std::min (creep * (Duration::rep { 1 } << doublings), step() / 4);
}

std::optional<BlockPace::TimePoint> BlockPace::stopFollowing (TimePoint now, bool unsteady) noexcept
{
    following = false;
    retried = false;
    hadRetry = false;
    retryHistory = 0;
    roundsWithoutRetry = 0;
    if (unsteady)
        holdUntil = now + holdOff;
    return std::nullopt;
}

void BlockPace::learnBlock (Duration block) noexcept
{
    blocks[nextBlock] = block;
    nextBlock = (nextBlock + 1) % blockWindow;
}

BlockPace::Duration BlockPace::period() const noexcept
{
    // Blocks of changing lengths come at no steady pace: nothing to follow
    // until the last few rounds agree again.
    auto shortest = Duration::zero();
    auto longest = Duration::zero();
    for (const auto block : blocks)
    {
        if (block <= Duration::zero())
            continue;
        shortest = shortest == Duration::zero() ? block : std::min (shortest, block);
        longest = std::max (longest, block);
    }
    return longest - shortest <= shortest / 100 ? shortest : Duration::zero();
}

BlockPace::Duration BlockPace::step() const noexcept
{
    const auto blockPeriod = period();
    if (blockPeriod <= Duration::zero())
        return Duration::zero();

    const auto periods = std::max<Duration::rep> (1, (shortestStep.count() + blockPeriod.count() - 1) / blockPeriod.count());
    return blockPeriod * periods;
}

} // namespace bridge
