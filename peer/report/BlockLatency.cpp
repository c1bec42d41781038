#include "BlockLatency.h"

#include <algorithm>
#include <optional>

namespace report
{

namespace
{
    std::uint64_t endOf (const Row& row) { return row.frame + row.frames; }

    /** The earliest time a frame holding each block's last sample arrived. */
    std::vector<std::optional<std::int64_t>> firstArrivals (const std::vector<Row>& blockEnds, const std::vector<Row>& arrivals)
    {
        std::vector<std::optional<std::int64_t>> first (blockEnds.size());
        for (const auto& arrival : arrivals)
        {
            // The first block whose last sample is at or after the arrival's first frame.
            auto block = std::upper_bound (blockEnds.begin(), blockEnds.end(), arrival.frame,
                                           [] (std::uint64_t frame, const Row& b) { return frame < endOf (b); });
            for (; block != blockEnds.end() && endOf (*block) <= endOf (arrival); ++block)
            {
                if (block->frames == 0)
                    continue;
                auto& at = first[static_cast<std::size_t> (block - blockEnds.begin())];
                at = std::min (at.value_or (arrival.ns), arrival.ns);
            }
        }
        return first;
    }
} // namespace

std::vector<BlockLatency> blockLatencies (const std::vector<Row>& blockEnds, const std::vector<Row>& arrivals)
{
    const auto first = firstArrivals (blockEnds, arrivals);
    std::vector<BlockLatency> blocks;
    for (std::size_t i = 0; i < blockEnds.size(); ++i)
        if (first[i])
            blocks.push_back ({ blockEnds[i].frame, blockEnds[i].ns, static_cast<double> (*first[i] - blockEnds[i].ns) / 1.0e6 });
    return blocks;
}

std::vector<double> millisecondsOf (const std::vector<BlockLatency>& blocks)
{
    std::vector<double> ms;
    ms.reserve (blocks.size());
    for (const auto& b : blocks)
        ms.push_back (b.ms);
    return ms;
}

} // namespace report
