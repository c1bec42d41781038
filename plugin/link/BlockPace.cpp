#include "link/BlockPace.h"

#include <algorithm>
#include <cmath>

namespace bridge
{

namespace
{
    /** Looks in a row that find nothing streaming before following stops. */
    constexpr int quietLooksToStop = 4;

    /** Most looks for a round's late blocks after its first. */
    constexpr int maxRetries = 3;

    /** Rounds in a row that find their blocks at once before the creep doubles. */
    constexpr int roundsPerDoubling = 4;
} // namespace

BlockPace::Round BlockPace::begin (TimePoint now) noexcept
{
    Round round;
    if (nextLook && now >= *nextLook)
    {
        // A look passes the sessions whose turn it is, and each gets its turn
        // within the longest turn cycle: the regular pass waits a whole
        // interval after it.
        round.due = round.look = true;
        round.planned = *nextLook;
        nextLook.reset();
        nextPass = now + regularPass;
    }
    else if (now >= nextPass)
    {
        // Not following the blocks, the regular pass looks at them, which is
        // how following begins. A late pass is not made up for.
        round.due = true;
        round.look = ! nextLook.has_value();
        round.planned = nextPass;
        nextPass = nextPass + regularPass <= now ? now + regularPass : nextPass + regularPass;
    }
    return round;
}

void BlockPace::finish (const Round& round, TimePoint now, const Look& look) noexcept
{
    if (round.look)
        nextLook = after (round.planned, now, look);
}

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

    ++look.streaming;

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
    streamingSessions = look.streaming;

    if (look.fresh == 0 && look.late == 0)
    {
        retries = 0;
        if (++quietLooks >= quietLooksToStop || ! following)
            return stopFollowing();
        return beginRound (planned + step());
    }
    quietLooks = 0;

    // A block later than the retry is retried for again, within bounds;
    // then the round ends, whatever was found: the next round is planned a
    // little later than this one was, and at least as late as before the
    // creep that ran ahead of the blocks.
    if (retries > 0)
    {
        if (look.late > 0 && retries < maxRetries && now + retryDelay < roundPlanned + step() / 2)
        {
            ++retries;
            return now + retryDelay;
        }
        retries = 0;
        roundsWithoutRetry = 0;
        return plan (roundPlanned + std::max (lateShift, roundCreep), Duration::zero());
    }

    // Several blocks a step: a look takes them however they fall within it,
    // and the phase is not worth retries.
    const bool severalBlocksAStep = step() > period();
    if (look.late == 0 || (look.fresh > 0 && severalBlocksAStep))
    {
        ++roundsWithoutRetry;
        return plan (planned, severalBlocksAStep ? Duration::zero() : creepNow());
    }

    // Too early: some block is not there yet.
    if (! following)
        return std::nullopt;

    // Soon enough to take a block the creep has just run ahead of.
    retries = 1;
    roundPlanned = planned;
    roundCreep = creepNow();
    return now + std::max (retryDelay, roundCreep);
}

std::optional<BlockPace::TimePoint> BlockPace::plan (TimePoint base, Duration earlier) noexcept
{
    const auto blockPeriod = period();
    if (blockPeriod <= Duration::zero() || blockPeriod > longestPeriod)
        return stopFollowing();

    following = true;
    return beginRound (base + step() - earlier);
}

BlockPace::TimePoint BlockPace::beginRound (TimePoint at) noexcept
{
    turnCount = turnsFor (streamingSessions);
    turn = (turn + 1) % static_cast<std::size_t> (turnCount);
    return at;
}

int BlockPace::turnsFor (int streaming) const noexcept
{
    const auto cycle = step();
    if (streaming <= 1 || cycle <= Duration::zero())
        return 1;

    const auto stepSeconds = std::chrono::duration<double> (cycle).count();
    const auto wanted = static_cast<int> (std::ceil (static_cast<double> (streaming) / (sessionPassesPerSecond * stepSeconds)));
    const auto longest = static_cast<int> (std::max<Duration::rep> (1, longestTurnCycle / cycle));
    return std::clamp (wanted, 1, longest);
}

BlockPace::Duration BlockPace::creepNow() const noexcept
{
    // Doubled every few rounds that find their blocks at once: far from
    // the blocks, the looks close in within a few dozen rounds; near them,
    // the creep stays small.
    const auto doublings = std::min (roundsWithoutRetry / roundsPerDoubling, 16);
    return std::min (creep * (Duration::rep { 1 } << doublings), step() / 4);
}

std::optional<BlockPace::TimePoint> BlockPace::stopFollowing() noexcept
{
    following = false;
    turnCount = 1;
    turn = 0;
    retries = 0;
    roundsWithoutRetry = 0;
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
