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
        // With no look planned, the regular pass looks at the blocks, which
        // is how the looks begin. A late pass is not made up for.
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
    const bool landingWasKnown = landingKnown (planned);
    lastLook = planned;

    if (look.fresh == 0 && look.late == 0)
        return quiet (planned, now, look);
    quietLooks = 0;
    lastFresh = planned;

    // Long blocks: the regular pass is as good. Blocks of changing lengths,
    // or blocks whose landing is not yet known to within a cadence: looks
    // on the cadence, until a look that finds a block just landed can be
    // followed from.
    if (longestBlock() > longestPeriod)
        return stopFollowing();
    if (period() <= Duration::zero() || (current != Mode::Following && (! landingWasKnown || look.fresh == 0)))
        return onCadence (planned, now);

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
    // and the phase is not worth retries. Following begins at a look that
    // found a block: it landed within the cadence before it.
    const bool severalBlocksAStep = step() > period();
    if (current != Mode::Following || look.late == 0 || (look.fresh > 0 && severalBlocksAStep))
    {
        ++roundsWithoutRetry;
        return plan (planned, severalBlocksAStep ? Duration::zero() : creepNow());
    }

    // Too early: some block is not there yet. Soon enough to take a block
    // the creep has just run ahead of.
    retries = 1;
    roundPlanned = planned;
    roundCreep = creepNow();
    return now + std::max (retryDelay, roundCreep);
}

std::optional<BlockPace::TimePoint> BlockPace::quiet (TimePoint planned, TimePoint now, const Look& look) noexcept
{
    retries = 0;
    ++quietLooks;
    switch (current)
    {
        case Mode::Following:
            if (quietLooks >= quietLooksToStop)
                return stopFollowing();
            return beginRound (planned + step());
        case Mode::Cadence:
            // Blocks come at uneven times: a look between two finds none.
            if (look.streaming == 0 || planned - lastFresh >= longestPeriod)
                return stopFollowing();
            return onCadence (planned, now);
        case Mode::Regular:
            break;
    }
    return stopFollowing();
}

std::optional<BlockPace::TimePoint> BlockPace::plan (TimePoint base, Duration earlier) noexcept
{
    current = Mode::Following;
    return beginRound (base + step() - earlier);
}

std::optional<BlockPace::TimePoint> BlockPace::onCadence (TimePoint planned, TimePoint now) noexcept
{
    current = Mode::Cadence;
    retries = 0;
    roundsWithoutRetry = 0;
    // A pass that took longer than the cadence leaves some time before the
    // next look nonetheless, rather than a look due at once.
    const auto interval = cadenceInterval();
    return beginRound (std::max (planned + interval, now + interval / 2));
}

BlockPace::Duration BlockPace::cadenceInterval() const noexcept
{
    // Every session is passed at each look on the cadence: with many, the
    // looks come as often as the passes a second allow, which is what turns
    // would give each session too, for fewer wake-ups.
    const auto forAll = std::chrono::duration_cast<Duration> (std::chrono::duration<double> (streamingSessions / sessionPassesPerSecond));
    return std::clamp<Duration> (forAll, cadence, regularPass);
}

bool BlockPace::landingKnown (TimePoint planned) const noexcept
{
    const auto interval = cadenceInterval();
    return lastLook.has_value() && planned - *lastLook <= interval + interval / 2;
}

BlockPace::TimePoint BlockPace::beginRound (TimePoint at) noexcept
{
    turnCount = turnsFor (streamingSessions);
    turn = (turn + 1) % static_cast<std::size_t> (turnCount);
    return at;
}

int BlockPace::turnsFor (int streaming) const noexcept
{
    const auto cycle = roundInterval();
    if (streaming <= 1 || cycle <= Duration::zero())
        return 1;

    const auto stepSeconds = std::chrono::duration<double> (cycle).count();
    const auto wanted = static_cast<int> (std::ceil (static_cast<double> (streaming) / (sessionPassesPerSecond * stepSeconds)));
    const auto longest = static_cast<int> (std::max<Duration::rep> (1, longestTurnCycle / cycle));
    return std::clamp (wanted, 1, longest);
}

BlockPace::Duration BlockPace::roundInterval() const noexcept
{
    return current == Mode::Cadence ? cadenceInterval() : step();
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
    current = Mode::Regular;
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

BlockPace::Duration BlockPace::longestBlock() const noexcept
{
    return *std::max_element (blocks.begin(), blocks.end());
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
