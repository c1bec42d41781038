#pragma once

#include <cstddef>

namespace bridge
{

/** Copies `frames` samples of each of `channels` channels into `out`,
    interleaved by frame (frame 0 of every channel, then frame 1, ...), and
    returns the largest sample magnitude met on the way. One pass over the
    block; NaNs are copied but do not count for the magnitude. `out` needs
    no particular alignment. Any thread; never allocates. */
float interleaveWithPeak (float* out, const float* const* in, int channels, std::size_t frames) noexcept;

/** The largest sample magnitude over `frames` samples of each of `channels`
    channels; NaNs do not count. Any thread; never allocates. */
float peakMagnitude (const float* const* in, int channels, std::size_t frames) noexcept;

} // namespace bridge
