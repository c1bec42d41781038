// When the session thread wakes and whom it passes, against simulated hosts:
// sessions whose blocks land at a steady period, in a sweep, with jitter, in
// short or long blocks, cut at a loop's wrap, or not at a steady pace at all. The simulation plays
// the session thread as it is: it wakes a little after the pace's next wake,
// begins the round, looks at every session when the round says so, passes
// the sessions the pace says are due, and finishes the round.
#include "link/BlockPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

using namespace bridge;
using namespace std::chrono_literals;

namespace
{
using Duration = BlockPace::Duration;
using TimePoint = BlockPace::TimePoint;

constexpr Duration regularPass = BlockPace::regularPass;

/** Deterministic noise in [0, 1). */
double noise (std::uint64_t x)
{
    x = x * 0x9E3779B97F4A7C15ull + 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    return static_cast<double> (x >> 11) / 9007199254740992.0;
}

struct SimulatedHost
{
    double rate = 48000.0;
    std::uint64_t blockFrames = 128;
    bool randomSizes = false;    ///< each block 1..blockFrames long, due when its frames are
    Duration loop {};            ///< a block that would span a multiple of this is cut there
    int sessions = 1;
    Duration sweep {};           ///< the last session's block lands this long after the first's
    Duration jitter {};          ///< each block lands up to this much late
    Duration stopsAt = 3600s;    ///< no block lands from then on
    Duration wakeLatency = 30us; ///< how late the thread wakes for a look

    Duration period() const { return seconds (blockFrames); }

    /** The length of block `n` (from 0), which begins after `framesBefore`. */
    std::uint64_t frames (std::int64_t n, std::uint64_t framesBefore) const
    {
        const auto wanted = randomSizes ? 1 + static_cast<std::uint64_t> (noise (static_cast<std::uint64_t> (n)) * static_cast<double> (blockFrames))
                                        : blockFrames;
        if (loop <= Duration::zero())
            return wanted;
        const auto loopFrames = static_cast<std::uint64_t> (std::chrono::duration<double> (loop).count() * rate);
        return std::min (wanted, loopFrames - framesBefore % loopFrames);
    }

    /** When session `s`'s block `n` (from 0) lands, from the start; the
        host's frames before it come from `framesBefore`. */
    Duration landing (int s, std::int64_t n, std::uint64_t framesBefore) const
    {
        const auto spread = sessions > 1 ? sweep * s / (sessions - 1) : Duration::zero();
        const auto late = std::chrono::duration_cast<Duration> (jitter * noise (static_cast<std::uint64_t> (n) * 131 + static_cast<std::uint64_t> (s)));
        return seconds (framesBefore + frames (n, framesBefore)) + spread + late;
    }

    Duration seconds (std::uint64_t count) const
    {
        return std::chrono::duration_cast<Duration> (std::chrono::duration<double> (static_cast<double> (count) / rate));
    }
};

/** One session of the simulated host, as far as the looks took it. */
struct SimulatedSession
{
    std::size_t seat = 0;
    std::int64_t blocks = 0;
    std::uint64_t frames = 0;
    std::uint64_t newestFrames = 0;
    BlockPace::Sighting seen;
    std::vector<Duration> waiting; ///< when its blocks that no pass has taken yet landed (counted ones only)
};

struct Followed
{
    int looks = 0;           ///< wake-ups for looks and regular passes, after settling
    std::int64_t blocks = 0; ///< blocks of the first session, after settling
    Duration longestWait {}; ///< from a block's landing to the look that took it, after settling
    Duration medianWait {};
    Duration p99Wait {};
    bool followingAtEnd = false;
    BlockPace::Mode modeAtEnd = BlockPace::Mode::Regular;
    int turnsAtEnd = 0;
    std::int64_t sends = 0;  ///< passes that took blocks, after settling
};

/** Runs the session thread's looks against `host` for `length`; the first
    `settle` only brings the pace to its rhythm and is not counted. */
Followed follow (const SimulatedHost& host, Duration length, Duration settle = 500ms)
{
    const TimePoint origin = TimePoint {} + 1h;
    BlockPace pace;
    std::vector<SimulatedSession> sessions (static_cast<std::size_t> (host.sessions));
    for (std::size_t s = 0; s < sessions.size(); ++s)
        sessions[s].seat = s;
    std::vector<Duration> waits;

    Followed result;
    for (;;)
    {
        const auto now = std::max (pace.nextWake(), origin) + host.wakeLatency;
        const auto at = now - origin;
        if (at >= length)
            break;

        const bool counted = at >= settle;
        const auto round = pace.begin (now);
        BlockPace::Look look;
        for (int s = 0; s < host.sessions; ++s)
        {
            auto& session = sessions[static_cast<std::size_t> (s)];
            for (Duration landed; (landed = host.landing (s, session.blocks, session.frames)) <= at && landed < host.stopsAt;)
            {
                if (counted)
                    session.waiting.push_back (landed);
                if (counted && s == 0)
                    ++result.blocks;
                session.newestFrames = host.frames (session.blocks++, session.frames);
                session.frames += session.newestFrames;
            }
            const auto newest = host.seconds (session.newestFrames);
            if (round.look)
                BlockPace::see (session.seen, session.frames, true, newest, ! pace.retrying(), look);
        }
        result.looks += counted ? 1 : 0;

        // The pass: the sessions the pace says are due take every block they hold.
        for (auto& session : sessions)
        {
            if (! pace.passes (round, session.seat) || session.waiting.empty())
                continue;
            for (const auto landed : session.waiting)
                waits.push_back (at - landed);
            session.waiting.clear();
            ++result.sends;
        }

        pace.finish (round, now, look);
    }

    if (! waits.empty())
    {
        std::sort (waits.begin(), waits.end());
        result.longestWait = waits.back();
        result.medianWait = waits[waits.size() / 2];
        result.p99Wait = waits[waits.size() * 99 / 100];
    }
    result.followingAtEnd = pace.mode() == BlockPace::Mode::Following;
    result.modeAtEnd = pace.mode();
    result.turnsAtEnd = pace.turns();
    return result;
}

double looksPerBlock (const Followed& f) { return static_cast<double> (f.looks) / static_cast<double> (f.blocks); }
} // namespace

TEST (BlockPace, FollowsASteadyHostWithAboutOneLookPerBlock)
{
    struct Case
    {
        const char* name;
        SimulatedHost host;
        Duration longestWait;
        double looksPerBlock;
    };
    // A look is woken 30 us late; one that came too early is retried after
    // retryDelay, itself woken late.
    const Duration settledWait = BlockPace::retryDelay + 2 * 30us;
    const Case cases[] = {
        { "one track", {}, settledWait, 1.3 },
        { "one track, woken 200 us late", { .wakeLatency = 200us }, settledWait + 200us, 1.3 },
        { "64 tracks in a sweep of 0.8 ms", { .sessions = 64, .sweep = 800us }, 800us + settledWait, 1.3 },
        { "64 tracks, each block up to 100 us late", { .sessions = 64, .sweep = 800us, .jitter = 100us }, 900us + settledWait, 1.5 },
        { "44.1 kHz, 64-frame blocks", { .rate = 44100.0, .blockFrames = 64 }, settledWait, 1.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = follow (c.host, 10s);
        EXPECT_TRUE (f.followingAtEnd);
        EXPECT_LE (f.longestWait, c.longestWait);
        EXPECT_LE (looksPerBlock (f), c.looksPerBlock);
        EXPECT_GE (looksPerBlock (f), 1.0) << "every block gets its look";
    }
}

TEST (BlockPace, LooksAtMostAboutOnceAMillisecondWhateverTheBlocks)
{
    // 32 frames at 44.1 kHz last 0.73 ms: a look every second block.
    SimulatedHost host { .rate = 44100.0, .blockFrames = 32 };
    const auto f = follow (host, 10s);

    EXPECT_TRUE (f.followingAtEnd);
    EXPECT_LE (f.looks, f.blocks / 2 + 1);
    EXPECT_LE (f.longestWait, 2 * host.period() + host.wakeLatency);
}

TEST (BlockPace, LongBlocksAreFollowedUpToALimit)
{
    const auto followed = follow ({ .blockFrames = 2048 }, 10s, 2s); // 43 ms
    EXPECT_TRUE (followed.followingAtEnd);
    EXPECT_LE (followed.longestWait, BlockPace::retryDelay + 2 * 30us);

    const auto tooLong = follow ({ .blockFrames = 4096 }, 10s, 2s); // 85 ms
    EXPECT_FALSE (tooLong.followingAtEnd) << "the regular pass is as good";
}

TEST (BlockPace, GivesBackToTheRegularPassWhenTheHostStops)
{
    const auto f = follow ({ .stopsAt = 5s }, 10s);
    EXPECT_FALSE (f.followingAtEnd);
    // Following until the stop, then the regular pass: about 1900 + 1000 wake-ups.
    EXPECT_LT (f.looks, 2300 + 1100);
}

TEST (BlockPace, BlocksOfChangingLengthsAreLookedAtOnTheCadence)
{
    // Blocks of 1 to N frames land at no steady pace: a look every cadence
    // takes each within a cadence of its landing, however long the blocks.
    const Duration wakeLatency = 30us;
    for (const std::uint64_t longest : { 128u, 512u })
    {
        SCOPED_TRACE (testing::Message() << "blocks of 1 to " << longest << " frames");
        const auto f = follow ({ .blockFrames = longest, .randomSizes = true, .wakeLatency = wakeLatency }, 10s);
        EXPECT_EQ (f.modeAtEnd, BlockPace::Mode::Cadence);
        EXPECT_LE (f.longestWait, BlockPace::cadence + wakeLatency);
        EXPECT_LE (f.medianWait, BlockPace::cadence / 2 + wakeLatency + 50us);
        EXPECT_LE (f.looks, 9500 * 1.02 + 10) << "a look a cadence, no more";
    }
}

TEST (BlockPace, ALoopsCutBlockKeepsTheWaitOfSteadyBlocks)
{
    // A loop of 0.7 s cuts one block at every wrap, which moves the host's
    // phase: the looks keep to the cadence until the blocks keep one length
    // again, then follow them from where the cadence found them. Only the
    // cut block itself, which lands before its look, waits up to a period.
    struct Case
    {
        const char* name;
        SimulatedHost host;
    };
    const Case cases[] = {
        { "one track", { .loop = 700ms } },
        { "64 tracks in a sweep of 0.8 ms", { .loop = 700ms, .sessions = 64, .sweep = 800us } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = follow (c.host, 10s);
        EXPECT_TRUE (f.followingAtEnd);
        EXPECT_LE (f.longestWait, c.host.period() + c.host.sweep + BlockPace::retryDelay + 2 * c.host.wakeLatency);
        EXPECT_LE (f.p99Wait, c.host.sweep + BlockPace::cadence + 2 * c.host.wakeLatency);
        EXPECT_LE (looksPerBlock (f), 1.5);
    }
}

TEST (BlockPace, AudioThatBeginsWaitsACadenceAtMost)
{
    // The regular pass finds the first block at any phase; the cadence then
    // finds where the blocks land before the looks follow them, so no block
    // after the first waits longer than a cadence.
    const auto f = follow ({}, 2s, 0s);
    EXPECT_TRUE (f.followingAtEnd);
    EXPECT_LE (f.p99Wait, BlockPace::cadence);

    SimulatedHost host;
    const auto again = follow (host, 200ms, 6ms);
    EXPECT_LE (again.longestWait, BlockPace::cadence + 2 * host.wakeLatency);
}

TEST (BlockPace, AJitteryHostCostsAtMostTwoLooksPerBlock)
{
    // Blocks land anywhere within a whole period of their due time. The
    // pace settles behind most of them, retrying for the rest, and the
    // thread neither wakes more than twice a block nor makes a block wait
    // longer than the regular pass would.
    SimulatedHost host { .jitter = 2600us };
    const auto f = follow (host, 10s);

    EXPECT_LE (looksPerBlock (f), 2.0);
    EXPECT_LE (f.longestWait, regularPass + host.jitter + host.wakeLatency);
}

TEST (BlockPace, ManySessionsTakeTurnsToBoundTheSendsASecond)
{
    // Each pass that takes blocks is a send. Beyond the budget the sessions
    // take turns, each sending every few looks, and none waits longer than
    // its turn comes round.
    struct Case
    {
        const char* name;
        SimulatedHost host;
        int turns;
        bool withinBudget; ///< false: so many sessions that the longest cycle binds first
        BlockPace::Mode mode = BlockPace::Mode::Following;
    };
    const Case cases[] = {
        { "64 tracks of 128 frames: every look", { .sessions = 64, .sweep = 800us }, 1, true },
        { "128 tracks of 128 frames: every second look", { .sessions = 128, .sweep = 800us }, 2, true },
        { "32 tracks of 24 frames, a look every second block", { .blockFrames = 24, .sessions = 32, .sweep = 300us }, 2, true },
        { "128 tracks of 32 frames, a look every second block", { .blockFrames = 32, .sessions = 128, .sweep = 300us }, 4, true },
        { "1024 tracks: no session waits longer than the longest cycle", { .sessions = 1024, .sweep = 2ms }, 3, false },
        { "128 tracks of 2048 frames: every look", { .blockFrames = 2048, .sessions = 128, .sweep = 800us }, 1, true },
        { "96 tracks of 1 to 128 frames: a cadence long enough for all", { .randomSizes = true, .sessions = 96, .sweep = 800us }, 1, true,
          BlockPace::Mode::Cadence },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto settle = 1s;
        const auto f = follow (c.host, 3s, settle);
        const auto counted = std::chrono::duration<double> (3s - settle).count();

        EXPECT_EQ (f.modeAtEnd, c.mode);
        EXPECT_EQ (f.turnsAtEnd, c.turns);
        const auto period = c.host.period();
        const auto step = period * std::max<Duration::rep> (1, (BlockPace::shortestStep + period - 1ns) / period);
        const auto cycle = c.mode == BlockPace::Mode::Cadence ? BlockPace::regularPass : step * c.turns;
        EXPECT_LE (f.longestWait, cycle + c.host.sweep + BlockPace::retryDelay + 2 * c.host.wakeLatency);
        if (c.withinBudget)
        {
            EXPECT_LE (static_cast<double> (f.sends) / counted, BlockPace::sessionPassesPerSecond * 1.02);
        }
    }
}

TEST (BlockPace, ASessionThatEndsMidCycleSkipsOrDoublesNobodysTurn)
{
    // 128 tracks of 128 frames take two turns. A session's turn is keyed by
    // its seat, which the session thread keeps for it while others come and
    // go: after one session ends in the middle of a cycle, every other
    // session is still passed in exactly every second round. (Keyed by the
    // sessions' places in a list, those behind the one that ended would all
    // move a place and skip or double a turn.)
    const SimulatedHost host;
    const TimePoint origin = TimePoint {} + 1h;
    BlockPace pace;

    std::vector<SimulatedSession> sessions (128);
    for (std::size_t s = 0; s < sessions.size(); ++s)
        sessions[s].seat = s;
    std::vector<std::vector<int>> roundsPassed (sessions.size()); // by seat
    int round = 0;
    bool ended = false;

    for (;;)
    {
        const auto now = std::max (pace.nextWake(), origin) + host.wakeLatency;
        const auto at = now - origin;
        if (at >= 3s)
            break;

        const auto planned = pace.begin (now);
        if (planned.look && ! pace.retrying())
            ++round;
        BlockPace::Look look;
        for (auto& session : sessions)
        {
            session.frames = static_cast<std::uint64_t> (at / host.period()) * host.blockFrames;
            if (planned.look)
                BlockPace::see (session.seen, session.frames, true, host.period(), ! pace.retrying(), look);
            if (planned.look && pace.passes (planned, session.seat) && at >= 1s)
                roundsPassed[session.seat].push_back (round);
        }

        // One session ends, between two rounds of the same cycle.
        if (! ended && at >= 2s && pace.turns() == 2 && ! pace.retrying() && round % 2 == 0)
        {
            sessions.erase (sessions.begin() + 5);
            ended = true;
        }
        pace.finish (planned, now, look);
    }

    ASSERT_TRUE (ended);
    EXPECT_EQ (pace.turns(), 2);
    for (const auto& session : sessions)
    {
        SCOPED_TRACE (testing::Message() << "seat " << session.seat);
        auto rounds = roundsPassed[session.seat];
        rounds.erase (std::unique (rounds.begin(), rounds.end()), rounds.end()); // a retry passes the round's turn again
        ASSERT_GT (rounds.size(), 100u);
        for (std::size_t i = 1; i < rounds.size(); ++i)
            ASSERT_EQ (rounds[i] - rounds[i - 1], 2) << "between rounds " << rounds[i - 1] << " and " << rounds[i];
    }
}
