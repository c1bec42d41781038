// A block's latency: from the end of its processBlock to the first arrival of
// a frame holding its last sample. Times here are whole milliseconds, so the
// expected figures are exact.

#include "BlockLatency.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
using report::Row;

constexpr std::int64_t ms = 1'000'000;

/** The block's first frame and its latency in ms, for each block timed. */
std::vector<std::pair<std::uint64_t, double>> timed (const std::vector<Row>& blockEnds, const std::vector<Row>& arrivals)
{
    std::vector<std::pair<std::uint64_t, double>> out;
    for (const auto& b : report::blockLatencies (blockEnds, arrivals))
        out.emplace_back (b.frame, b.ms);
    return out;
}
} // namespace

TEST (BlockLatency, EveryBlockIsTimedAtTheFirstArrivalOfItsLastSample)
{
    const struct
    {
        const char* what;
        std::vector<Row> blockEnds;
        std::vector<Row> arrivals;
        std::vector<std::pair<std::uint64_t, double>> expected;
    } cases[] = {
        { "a frame holding two blocks times both, the older one longer",
          { { 0, 128, 10 * ms }, { 128, 128, 12 * ms } }, { { 0, 256, 15 * ms } }, { { 0, 5.0 }, { 128, 3.0 } } },
        { "a block split over two frames counts at the frame holding its last sample",
          { { 0, 256, 10 * ms } }, { { 0, 128, 11 * ms }, { 128, 128, 14 * ms } }, { { 0, 4.0 } } },
        { "a block whose last sample never arrived is not timed, though its start did",
          { { 0, 128, 10 * ms }, { 128, 128, 12 * ms }, { 256, 128, 14 * ms } }, { { 0, 192, 15 * ms } }, { { 0, 5.0 } } },
        { "a lost block between two that arrived is left out",
          { { 0, 128, 10 * ms }, { 128, 128, 12 * ms }, { 256, 128, 14 * ms } },
          { { 0, 128, 11 * ms }, { 256, 128, 16 * ms } }, { { 0, 1.0 }, { 256, 2.0 } } },
        { "of two arrivals of a last sample the earlier counts, read second",
          { { 0, 128, 10 * ms } }, { { 0, 128, 19 * ms }, { 64, 64, 13 * ms } }, { { 0, 3.0 } } },
        { "of two arrivals of a last sample the earlier counts, read first",
          { { 0, 128, 10 * ms } }, { { 64, 64, 13 * ms }, { 0, 128, 19 * ms } }, { { 0, 3.0 } } },
        { "blocks of any size against frames of any size",
          { { 0, 100, 10 * ms }, { 100, 200, 11 * ms }, { 300, 10, 12 * ms } },
          { { 0, 150, 14 * ms }, { 150, 250, 20 * ms } }, { { 0, 4.0 }, { 100, 9.0 }, { 300, 8.0 } } },
        { "a frame the host processed no block for times nothing",
          { { 0, 128, 10 * ms } }, { { 128, 128, 15 * ms } }, {} },
        { "nothing arrived", { { 0, 128, 10 * ms } }, {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (timed (c.blockEnds, c.arrivals), c.expected) << c.what;
}

TEST (BlockLatency, EachBlockKeepsWhenItsProcessBlockReturned)
{
    const auto blocks = report::blockLatencies ({ { 0, 128, 10 * ms }, { 128, 128, 12 * ms } }, { { 0, 256, 15 * ms } });
    ASSERT_EQ (blocks.size(), 2u);
    EXPECT_EQ (blocks[0].processedNs, 10 * ms);
    EXPECT_EQ (blocks[1].processedNs, 12 * ms);
    EXPECT_EQ (report::millisecondsOf (blocks), (std::vector<double> { 5.0, 3.0 }));
}
