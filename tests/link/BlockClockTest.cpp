// The session thread's plan of when to look at a bridge's capture, driven by
// hand-made looks: what it learns of the host's blocks, when it plans the
// next look, and when it gives the session back to the regular pass.
#include "link/BlockClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace bridge;
using namespace std::chrono_literals;

namespace
{
constexpr double rate = 48000.0;
constexpr std::uint64_t block = 128; // 2.6667 ms at 48 kHz
constexpr auto period = std::chrono::nanoseconds (2'666'666);

/** A look: when, and how many frames the audio thread had published then. */
struct Look
{
    std::chrono::microseconds at;
    std::uint64_t frames;
    bool streaming = true;
};

struct Case
{
    const char* name;
    std::vector<Look> looks;
    bool lastFindsABlock;
    /** The planned next look after the last one, from the origin; negative: none. */
    std::chrono::nanoseconds planned;
};

BlockClock::TimePoint origin() { return BlockClock::TimePoint {} + 1h; }

void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }

class BlockClockCases : public ::testing::TestWithParam<Case>
{
};

TEST_P (BlockClockCases, PlansTheNextLook)
{
    const auto& c = GetParam();
    BlockClock clock;
    bool found = false;
    for (const auto& look : c.looks)
        found = clock.look (look.frames, rate, look.streaming, origin() + look.at);

    EXPECT_EQ (found, c.lastFindsABlock);
    const auto next = clock.nextLook();
    if (c.planned < 0ns)
        EXPECT_FALSE (next.has_value());
    else
    {
        ASSERT_TRUE (next.has_value());
        EXPECT_EQ (*next - origin(), c.planned);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Looks, BlockClockCases,
    ::testing::Values (
        Case { "the first look only learns where the count stands", { { 0us, 0 } }, false, -1ns },
        Case { "a block found: the next look one period later, a little earlier",
               { { 0us, 0 }, { 1000us, block } }, true, 1000us + period - BlockClock::creep },
        Case { "planned from the planned look, not from a late wake-up",
               { { 0us, 0 }, { 1000us, block }, { 1000us + std::chrono::duration_cast<std::chrono::microseconds> (period - BlockClock::creep) + 300us, 2 * block } },
               true, 1000us + 2 * (period - BlockClock::creep) },
        Case { "too early: look again shortly",
               { { 0us, 0 }, { 1000us, block }, { 3700us, block } }, false, 3700us + BlockClock::retry },
        Case { "a late look that finds two blocks keeps the one-block period",
               { { 0us, 0 }, { 1000us, block }, { 7000us, 3 * block } }, true, 7000us + period - BlockClock::creep },
        Case { "four periods without a block: back to the regular pass",
               { { 0us, 0 }, { 1000us, block }, { 12000us, block } }, false, -1ns },
        Case { "audio switched off: nothing followed",
               { { 0us, 0 }, { 1000us, block, false } }, true, -1ns },
        Case { "a new ring counts afresh: nothing followed until a block comes",
               { { 0us, 0 }, { 1000us, block }, { 2000us, 0 } }, false, -1ns },
        Case { "blocks longer than 50 ms are left to the regular pass",
               { { 0us, 0 }, { 1000us, 4800 } }, true, -1ns }));

TEST (BlockClock, AnUnusableRateFollowsNothing)
{
    for (const double badRate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        BlockClock clock;
        clock.look (0, badRate, true, origin());
        EXPECT_TRUE (clock.look (block, badRate, true, origin() + 1ms)) << badRate;
        EXPECT_FALSE (clock.nextLook().has_value()) << badRate;
    }
}

TEST (BlockClock, ClosesInOnTheBlocksAndStaysWithinARetryOfThem)
{
    // Blocks finish every period at 0.4 ms past the origin's period grid; the
    // thread wakes exactly when it plans to, or on the regular pass while it
    // plans nothing. After settling, every block is found no later than a
    // retry after it was finished.
    BlockClock clock;
    const auto finished = [] (BlockClock::TimePoint at) {
        const auto since = at - (origin() + 400us);
        return since < 0ns ? std::uint64_t { 0 } : static_cast<std::uint64_t> (since / period + 1) * block;
    };

    auto at = origin();
    clock.look (finished (at), rate, true, at);
    at += 50ms; // the first find is late, far from the blocks' phase
    std::vector<std::chrono::nanoseconds> waits;
    for (int look = 0; look < 4000; ++look)
    {
        const auto frames = finished (at);
        if (clock.look (frames, rate, true, at) && look > 2000)
        {
            const auto blockEnd = origin() + 400us + static_cast<std::int64_t> (frames / block - 1) * period;
            waits.push_back (at - blockEnd);
        }
        at = clock.nextLook().value_or (at + 5ms); // else the regular pass looks
    }

    ASSERT_FALSE (waits.empty());
    for (const auto wait : waits)
    {
        EXPECT_GE (wait, 0ns);
        EXPECT_LE (wait, BlockClock::retry + BlockClock::creep);
    }
}
} // namespace
