#include "capture/SampleCopy.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace bridge
{

namespace
{
// Four floats at a time through the compiler's vector extensions, which map to
// SSE on x86 and NEON on ARM: the audio callback copies and measures every
// sample of the block, so these loops decide its cost.
using Floats = float __attribute__ ((vector_size (16)));
using Bits = std::uint32_t __attribute__ ((vector_size (16)));

Floats load (const float* at) noexcept
{
    Floats v;
    std::memcpy (&v, at, sizeof v);
    return v;
}

void store (float* at, Floats v) noexcept { std::memcpy (at, &v, sizeof v); }

Floats magnitude (Floats v) noexcept
{
    const Bits noSign = { 0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu };
    return reinterpret_cast<Floats> (reinterpret_cast<Bits> (v) & noSign);
}

/** The larger of each pair; a NaN in `v` keeps the running value. */
Floats larger (Floats running, Floats v) noexcept { return v > running ? v : running; }

float largest (Floats v) noexcept
{
    auto result = 0.0f;
    for (int i = 0; i < 4; ++i)
        result = v[i] > result ? v[i] : result;
    return result;
}

float larger (float running, float sample) noexcept
{
    const auto size = std::abs (sample);
    return size > running ? size : running;
}

float interleaveStereo (float* out, const float* left, const float* right, std::size_t frames) noexcept
{
    Floats peakLeft {}, peakRight {};
    std::size_t i = 0;

    for (; i + 4 <= frames; i += 4)
    {
        const auto l = load (left + i);
        const auto r = load (right + i);
        store (out + 2 * i, __builtin_shufflevector (l, r, 0, 4, 1, 5));
        store (out + 2 * i + 4, __builtin_shufflevector (l, r, 2, 6, 3, 7));
        peakLeft = larger (peakLeft, magnitude (l));
        peakRight = larger (peakRight, magnitude (r));
    }

    auto peak = largest (larger (peakLeft, peakRight));

    for (; i < frames; ++i)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
        peak = larger (larger (peak, left[i]), right[i]);
    }

    return peak;
}

float peakOf (const float* samples, std::size_t count) noexcept
{
    // Two running values, so that each comparison need not wait for the last.
    Floats first {}, second {};
    std::size_t i = 0;

    for (; i + 8 <= count; i += 8)
    {
        first = larger (first, magnitude (load (samples + i)));
        second = larger (second, magnitude (load (samples + i + 4)));
    }

    auto peak = largest (larger (first, second));

    for (; i < count; ++i)
        peak = larger (peak, samples[i]);

    return peak;
}
} // namespace

float interleaveWithPeak (float* out, const float* const* in, int channels, std::size_t frames) noexcept
{
    if (frames == 0)
        return 0.0f;

    if (channels == 2)
        return interleaveStereo (out, in[0], in[1], frames);

    if (channels == 1)
    {
        std::memcpy (out, in[0], frames * sizeof (float));
        return peakOf (in[0], frames);
    }

    const auto stride = static_cast<std::size_t> (channels);
    auto peak = 0.0f;

    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < stride; ++c)
        {
            const auto sample = in[c][i];
            out[i * stride + c] = sample;
            peak = larger (peak, sample);
        }

    return peak;
}

float peakMagnitude (const float* const* in, int channels, std::size_t frames) noexcept
{
    auto peak = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto channelPeak = peakOf (in[c], frames);
        peak = channelPeak > peak ? channelPeak : peak;
    }

    return peak;
}

} // namespace bridge
