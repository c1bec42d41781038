#pragma once

#include "Report.h"

#include <cstdint>
#include <vector>

namespace report
{

/** A block the host processed whose last sample reached the peer. */
struct BlockLatency
{
    std::uint64_t frame = 0;      ///< the block's first frame
    std::int64_t processedNs = 0; ///< when its processBlock returned
    double ms = 0.0;              ///< from then to the first arrival of a frame holding its last sample
};

/** Every block of `blockEnds` (the host's rows in frame order, each stamped
    with when its processBlock returned) whose last sample is in one of
    `arrivals` (the peer's rows, of one connection or several, in any
    order), in frame order. A block is only complete at the peer once its
    last sample is there, so that sample's first arrival is what counts; a
    frame holding several blocks times each of them, the older ones later
    than the newest. A block whose last sample never arrived is left out: the
    stream counts it as lost. */
std::vector<BlockLatency> blockLatencies (const std::vector<Row>& blockEnds, const std::vector<Row>& arrivals);

/** The milliseconds of `blocks`, in their order. */
std::vector<double> millisecondsOf (const std::vector<BlockLatency>& blocks);

} // namespace report
