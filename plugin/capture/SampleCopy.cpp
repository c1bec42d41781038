#include "capture/SampleCopy.h"

#include "capture/Avx2Support.h"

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

/** Four frames of two channels, interleaved into eight floats at `out`. */
void storeInterleaved (float* out, Floats left, Floats right) noexcept
{
    store (out, __builtin_shufflevector (left, right, 0, 4, 1, 5));
    store (out + 4, __builtin_shufflevector (left, right, 2, 6, 3, 7));
}

Floats magnitude (Floats v) noexcept
{
    const Bits noSign = { 0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu };
    return reinterpret_cast<Floats> (reinterpret_cast<Bits> (v) & noSign);
}

/** The larger of each pair; a NaN in `v` keeps the running value. */
Floats larger (Floats running, Floats v) noexcept { return v > running ? v : running; }

/** The largest lane, halving twice: two comparisons one after the other
    instead of four. The lanes are magnitudes without NaNs, so the order in
    which they meet does not change the result. */
float largest (Floats v) noexcept
{
    const auto halves = larger (v, __builtin_shufflevector (v, v, 2, 3, 0, 1));
    return larger (halves, __builtin_shufflevector (halves, halves, 1, 0, 3, 2))[0];
}

float larger (float running, float sample) noexcept
{
    const auto size = std::abs (sample);
    return size > running ? size : running;
}

/** Four running maxima of magnitudes. A comparison takes longer than a load
    or a store, so one running value would hold each loop back to the
    comparison's latency; four let them overlap. The largest magnitude does
    not depend on the order the samples are met in (magnitudes have no sign,
    NaNs never enter), so the result is the same as one running value's. */
struct Peaks
{
    Floats a {}, b {}, c {}, d {};

    float largest() const noexcept { return bridge::largest (larger (larger (a, b), larger (c, d))); }
};

float interleaveStereo (float* __restrict out, const float* __restrict left, const float* __restrict right,
                        std::size_t frames) noexcept
{
    Peaks peaks;
    std::size_t i = 0;

    for (; i + 8 <= frames; i += 8)
    {
        const auto left0 = load (left + i);
        const auto right0 = load (right + i);
        const auto left1 = load (left + i + 4);
        const auto right1 = load (right + i + 4);
        storeInterleaved (out + 2 * i, left0, right0);
        storeInterleaved (out + 2 * i + 8, left1, right1);
        peaks.a = larger (peaks.a, magnitude (left0));
        peaks.b = larger (peaks.b, magnitude (right0));
        peaks.c = larger (peaks.c, magnitude (left1));
        peaks.d = larger (peaks.d, magnitude (right1));
    }

    if (i + 4 <= frames)
    {
        const auto left0 = load (left + i);
        const auto right0 = load (right + i);
        storeInterleaved (out + 2 * i, left0, right0);
        peaks.a = larger (peaks.a, magnitude (left0));
        peaks.b = larger (peaks.b, magnitude (right0));
        i += 4;
    }

    auto peak = peaks.largest();

    for (; i < frames; ++i)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
        peak = larger (larger (peak, left[i]), right[i]);
    }

    return peak;
}

/** Frames of three or more channels: a plain copy, as the stride defeats
    the vector loads; the peak is measured in a pass of its own. */
void interleaveAny (float* __restrict out, const float* const* in, std::size_t channels, std::size_t frames) noexcept
{
    for (std::size_t c = 0; c < channels; ++c)
    {
        const auto* __restrict samples = in[c];

        for (std::size_t i = 0; i < frames; ++i)
            out[i * channels + c] = samples[i];
    }
}

float peakOf (const float* __restrict samples, std::size_t count) noexcept
{
    Peaks peaks;
    std::size_t i = 0;

    for (; i + 16 <= count; i += 16)
    {
        peaks.a = larger (peaks.a, magnitude (load (samples + i)));
        peaks.b = larger (peaks.b, magnitude (load (samples + i + 4)));
        peaks.c = larger (peaks.c, magnitude (load (samples + i + 8)));
        peaks.d = larger (peaks.d, magnitude (load (samples + i + 12)));
    }

    for (; i + 4 <= count; i += 4)
        peaks.a = larger (peaks.a, magnitude (load (samples + i)));

    auto peak = peaks.largest();

    for (; i < count; ++i)
        peak = larger (peak, samples[i]);

    return peak;
}

/** The larger of two peaks (neither is a NaN). */
float largerPeak (float a, float b) noexcept { return b > a ? b : a; }

#if defined(__x86_64__) || defined(__i386__)
#define BRIDGE_WIDE_VECTORS 1

// Eight floats at a time with AVX2: these two functions alone are compiled for
// it, and are chosen at run time, so that the plug-in still runs on machines
// without it. They take whole vectors only; the four-wide loops do the rest.
// With four-wide vectors a block's copy and measure need two shuffles, two
// masks and two comparisons per four frames, more than the machine issues in
// the time of the four frames' two stores; eight-wide halves that.
using WideFloats = float __attribute__ ((vector_size (32)));
using WideBits = std::uint32_t __attribute__ ((vector_size (32)));

constexpr std::uint32_t noSignBit = 0x7fffffffu;

[[gnu::target ("avx2")]] WideFloats wideMagnitude (WideFloats v) noexcept
{
    const WideBits noSign = { noSignBit, noSignBit, noSignBit, noSignBit, noSignBit, noSignBit, noSignBit, noSignBit };
    return reinterpret_cast<WideFloats> (reinterpret_cast<WideBits> (v) & noSign);
}

[[gnu::target ("avx2")]] WideFloats wideLarger (WideFloats running, WideFloats v) noexcept
{
    return v > running ? v : running;
}

/** The largest of eight lanes: the two halves' larger lanes, then as four. */
[[gnu::target ("avx2")]] float wideLargest (WideFloats v) noexcept
{
    const Floats low = __builtin_shufflevector (v, v, 0, 1, 2, 3);
    const Floats high = __builtin_shufflevector (v, v, 4, 5, 6, 7);
    return largest (larger (low, high));
}

/** `frames` is a multiple of 8. */
[[gnu::target ("avx2")]] float interleaveStereoWide (float* __restrict out, const float* __restrict left,
                                                     const float* __restrict right, std::size_t frames) noexcept
{
    WideFloats peakLeft {}, peakRight {};

    for (std::size_t i = 0; i < frames; i += 8)
    {
        WideFloats l, r;
        std::memcpy (&l, left + i, sizeof l);
        std::memcpy (&r, right + i, sizeof r);

        const WideFloats first = __builtin_shufflevector (l, r, 0, 8, 1, 9, 2, 10, 3, 11);
        const WideFloats second = __builtin_shufflevector (l, r, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy (out + 2 * i, &first, sizeof first);
        std::memcpy (out + 2 * i + 8, &second, sizeof second);

        peakLeft = wideLarger (peakLeft, wideMagnitude (l));
        peakRight = wideLarger (peakRight, wideMagnitude (r));
    }

    return wideLargest (wideLarger (peakLeft, peakRight));
}

/** Both channels of a stereo block in one pass, four running maxima.
    `frames` is a multiple of 16. */
[[gnu::target ("avx2")]] float stereoPeakWide (const float* __restrict left, const float* __restrict right,
                                               std::size_t frames) noexcept
{
    WideFloats a {}, b {}, c {}, d {};

    for (std::size_t i = 0; i < frames; i += 16)
    {
        WideFloats l0, l1, r0, r1;
        std::memcpy (&l0, left + i, sizeof l0);
        std::memcpy (&l1, left + i + 8, sizeof l1);
        std::memcpy (&r0, right + i, sizeof r0);
        std::memcpy (&r1, right + i + 8, sizeof r1);
        a = wideLarger (a, wideMagnitude (l0));
        b = wideLarger (b, wideMagnitude (l1));
        c = wideLarger (c, wideMagnitude (r0));
        d = wideLarger (d, wideMagnitude (r1));
    }

    return wideLargest (wideLarger (wideLarger (a, b), wideLarger (c, d)));
}

/** `count` is a multiple of 16. */
[[gnu::target ("avx2")]] float peakOfWide (const float* __restrict samples, std::size_t count) noexcept
{
    WideFloats first {}, second {};

    for (std::size_t i = 0; i < count; i += 16)
    {
        WideFloats a, b;
        std::memcpy (&a, samples + i, sizeof a);
        std::memcpy (&b, samples + i + 8, sizeof b);
        first = wideLarger (first, wideMagnitude (a));
        second = wideLarger (second, wideMagnitude (b));
    }

    return wideLargest (wideLarger (first, second));
}
#endif

float interleaveStereoAs (VectorWidth width, float* out, const float* left, const float* right,
                          std::size_t frames) noexcept
{
#if BRIDGE_WIDE_VECTORS
    if (width == VectorWidth::eight)
    {
        const auto wide = frames - frames % 8;
        const auto peak = interleaveStereoWide (out, left, right, wide);
        return wide == frames ? peak
                              : largerPeak (peak, interleaveStereo (out + 2 * wide, left + wide, right + wide, frames - wide));
    }
#endif
    (void) width;
    return interleaveStereo (out, left, right, frames);
}

float peakOfAs (VectorWidth width, const float* samples, std::size_t count) noexcept
{
#if BRIDGE_WIDE_VECTORS
    if (width == VectorWidth::eight)
    {
        const auto wide = count - count % 16;
        const auto peak = peakOfWide (samples, wide);
        return wide == count ? peak : largerPeak (peak, peakOf (samples + wide, count - wide));
    }
#endif
    (void) width;
    return peakOf (samples, count);
}
} // namespace

#if BRIDGE_WIDE_VECTORS
namespace
{
// Asked once, when the plug-in is loaded, so that the audio thread only reads
// a value. Until then (a static initialiser elsewhere calling in early) it
// reads zero, the four-wide vectors, which every machine runs.
const VectorWidth machineWidest = machineRunsAvx2() ? VectorWidth::eight : VectorWidth::four;
} // namespace
#endif

VectorWidth widestVectors() noexcept
{
#if BRIDGE_WIDE_VECTORS
    return machineWidest;
#else
    return VectorWidth::four;
#endif
}

float interleaveWithPeak (float* out, const float* const* in, int channels, std::size_t frames, VectorWidth width) noexcept
{
    if (frames == 0 || channels <= 0)
        return 0.0f;

    if (channels == 2)
        return interleaveStereoAs (width, out, in[0], in[1], frames);

    if (channels == 1)
        std::memcpy (out, in[0], frames * sizeof (float));
    else
        interleaveAny (out, in, static_cast<std::size_t> (channels), frames);

    return peakMagnitude (in, channels, frames, width);
}

float peakMagnitude (const float* const* in, int channels, std::size_t frames, VectorWidth width) noexcept
{
#if BRIDGE_WIDE_VECTORS
    // A stereo block, the common case, in one pass: one loop and one final
    // reduction instead of two each.
    if (channels == 2 && width == VectorWidth::eight)
    {
        const auto wide = frames - frames % 16;
        const auto peak = stereoPeakWide (in[0], in[1], wide);
        return wide == frames ? peak
                              : largerPeak (peak, largerPeak (peakOf (in[0] + wide, frames - wide),
                                                              peakOf (in[1] + wide, frames - wide)));
    }
#endif

    auto peak = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        peak = largerPeak (peak, peakOfAs (width, in[c], frames));
    }

    return peak;
}

} // namespace bridge
