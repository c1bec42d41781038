#pragma once

#include "proto/Host.h"

#include <cstdint>

namespace bridge::proto
{

/** Whether the host's position moved from block `a` (starting at frame index
    `frameA`) to block `b` (at `frameB`) by something other than the frames
    that passed between them: a relocation, a loop wrap, a cursor move.

    Judged on the first position both blocks carry, in this order: samples
    (within one sample), seconds, quarter notes at b's tempo or else `bpm`
    (within one and a half samples at `rate`). Without a common position that
    can be judged, the answer is true. Any thread; never allocates. */
bool jumps (const Host& a, std::uint64_t frameA, const Host& b, std::uint64_t frameB, double rate, double bpm) noexcept;

} // namespace bridge::proto
