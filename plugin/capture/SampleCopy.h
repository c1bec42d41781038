#pragma once

#include <cstddef>

namespace bridge
{

/** How many floats the copies below handle at a time: four (SSE, NEON) on
    every machine, eight (AVX2) on the x86 machines that have it. The results
    are the same bit for bit whichever is used. */
enum class VectorWidth
{
    four,
    eight,
};

/** The widest vectors this machine runs. Any thread; never allocates. */
VectorWidth widestVectors() noexcept;

/** Copies `frames` samples of each of `channels` channels into `out`,
    interleaved by frame (frame 0 of every channel, then frame 1, ...), and
    returns the largest sample magnitude met on the way. NaNs are copied but
    do not count for the magnitude; denormals count as the floating-point
    mode of the calling thread says (not at all when it treats them as zero).
    `out` needs no particular alignment and must not overlap the channels.
    Any thread; never allocates. */
float interleaveWithPeak (float* out, const float* const* in, int channels, std::size_t frames,
                          VectorWidth width = widestVectors()) noexcept;

/** The largest sample magnitude over `frames` samples of each of `channels`
    channels, by the same rules. Any thread; never allocates. */
float peakMagnitude (const float* const* in, int channels, std::size_t frames,
                     VectorWidth width = widestVectors()) noexcept;

} // namespace bridge
