/*
 * Checks that interleaveWithPeak copies separate channels into one interleaved block without
 * changing a bit, and that it and peakMagnitude report the same largest magnitude. The first two
 * tests use small blocks with known peaks and let the functions choose their vector width. The
 * last sweeps widths, lengths, alignments, contents and floating-point modes, and takes its
 * expected peak from plainPeak, run in the same mode. Guard values around the output catch writes
 * outside it.
 */
#include "capture/SampleCopy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace bridge;

namespace
{
/** Channels of distinct samples whose magnitudes grow towards `peakAt`. */
std::vector<std::vector<float>> channelsOf (int channels, std::size_t frames, std::size_t peakAt)
{
    std::vector<std::vector<float>> out (static_cast<std::size_t> (channels), std::vector<float> (frames));

    // Each magnitude comes from the sample's place in the interleaved output, so a misplaced
    // sample cannot match: with 2 channels, frame 3 of channel 1 is -(1 + 3 * 2 + 1) / 4096 = -8 /
    // 4096. Dividing by a power of two keeps the values exact.
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            out[c][i] = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float> (1 + i * out.size() + c) / 4096.0f;

    // Negative, so only a peak taken from magnitudes finds it, and far above the rest. A `peakAt`
    // at or past the end, as for an empty block, leaves it out.
    if (peakAt < frames)
        out.back()[peakAt] = -3.5f;

    return out;
}

// The pointers are good only while `channels` lives and is not resized. For empty channels they
// may be null.
std::vector<const float*> pointers (const std::vector<std::vector<float>>& channels)
{
    std::vector<const float*> out;
    for (const auto& c : channels)
        out.push_back (c.data());
    return out;
}
} // namespace

TEST (SampleCopy, InterleavesEveryChannelCountAndLengthExactly)
{
    for (const int channels : { 1, 2, 3, 6, 8 })
    {
        // Lengths 0 to 19 fall below, on and just past multiples of four and eight, so whole
        // vectors and leftovers both occur.
        for (std::size_t frames = 0; frames < 20; ++frames)
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, " << frames << " frames");
            const auto in = channelsOf (channels, frames, frames / 2);
            const auto ptrs = pointers (in);

            // One guard value past the end: nothing may be written there.
            std::vector<float> out (frames * static_cast<std::size_t> (channels) + 1, 99.0f);
            const auto peak = interleaveWithPeak (out.data(), ptrs.data(), channels, frames);

            for (std::size_t i = 0; i < frames; ++i)
                for (std::size_t c = 0; c < static_cast<std::size_t> (channels); ++c)
                    ASSERT_EQ (out[i * static_cast<std::size_t> (channels) + c], in[c][i]);

            EXPECT_EQ (out.back(), 99.0f);
            EXPECT_EQ (peak, frames == 0 ? 0.0f : 3.5f);
            EXPECT_EQ (peakMagnitude (ptrs.data(), channels, frames), peak);
        }
    }
}

TEST (SampleCopy, CopiesAnyBitPatternButMeasuresOnlyNumbers)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // NaNs stand first, in the middle and last, so one that got into the running peak at any of
    // these places would spoil the result. The largest number is the -0.75 at index 7, just above
    // the 0.7 beside it.
    std::vector<float> left { nan, 0.5f, -0.0f, 1e-40f, nan, 0.25f, 0.0f, -0.75f, nan };
    std::vector<float> right { 0.1f, nan, 0.2f, -0.3f, 0.4f, nan, 0.6f, 0.7f, -0.125f };
    const float* in[] = { left.data(), right.data() };

    std::vector<float> out (18);
    EXPECT_EQ (interleaveWithPeak (out.data(), in, 2, 9), 0.75f);
    EXPECT_EQ (peakMagnitude (in, 2, 9), 0.75f);

    for (std::size_t i = 0; i < 9; ++i)
    {
        // Compared as bytes because a NaN is not equal to itself, while -0.0 equals 0.0.
        EXPECT_EQ (std::memcmp (&out[2 * i], &left[i], 4), 0);
        EXPECT_EQ (std::memcmp (&out[2 * i + 1], &right[i], 4), 0);
    }

    // An infinity does count as a number: it must become the peak, with its sign dropped.
    right[3] = -inf;
    EXPECT_EQ (peakMagnitude (in, 2, 9), inf);
    EXPECT_EQ (interleaveWithPeak (out.data(), in, 2, 9), inf);
}

namespace
{
/** What a block holds, for the cases below. */
enum class Content
{
    anyBits,      ///< random bit patterns: NaNs, infinities, denormals and signed zeros among them
    denormals,    ///< denormals and zeros only
    peakAtTheEnd, ///< the largest magnitude in the very last sample of the last channel
    nans,         ///< NaNs only
};

float fromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

float sampleOf (Content content, std::mt19937& random, std::size_t i)
{
    // Drawn once per sample whatever the content, so each kind uses up the random sequence at the
    // same pace.
    auto bits = static_cast<std::uint32_t> (random());

    switch (content)
    {
        case Content::anyBits:
            // The first match wins: index 35 becomes a denormal or zero, although 7 divides it
            // too. Indexes that none of the three divides keep their random bits.
            if (i % 5 == 0)
                bits &= 0x807fffffu; // denormal or zero
            else if (i % 7 == 0)
                bits |= 0x7f800000u; // infinity or NaN
            else if (i % 11 == 0)
                bits &= 0x80000000u; // signed zero
            return fromBits (bits);
        case Content::denormals:
            // Clears the exponent and keeps sign and fraction: 0xc1234567 becomes 0x80234567, a
            // negative denormal.
            return fromBits (bits & 0x807fffffu);
        case Content::peakAtTheEnd:
            // Fixes the exponent at 2^-7 and clears the top fraction bit, so magnitudes run from
            // 0.0078125 to just under 0.01171875. The test then puts its peak of 0.5 on top.
            return fromBits ((bits & 0x803fffffu) | 0x3c000000u); // below 0.03
        case Content::nans:
            // All exponent bits and the top fraction bit set make a quiet NaN, whatever the sign
            // and the remaining bits.
            return fromBits (bits | 0x7fc00000u);
    }

    return 0.0f;
}

/** The audio thread's floating-point mode: denormals read and written as
    zeros (x86's DAZ and FTZ), as the processor sets it around each block. */
class FlushingDenormals
{
public:
#if defined(__x86_64__) || defined(__i386__)
    explicit FlushingDenormals (bool on) : saved (_mm_getcsr())
    {
        // 0x8000 is FTZ and 0x0040 is DAZ. They are added to the saved value, so rounding and
        // exception masks stay as they were.
        if (on)
            _mm_setcsr (saved | 0x8040u);
    }
    // Runs on an early return from a failed ASSERT too, so the mode never leaks into later tests
    // on this thread.
    ~FlushingDenormals() { _mm_setcsr (saved); }

    static constexpr bool available = true;

private:
    unsigned int saved;
#else
    // Leaves the mode alone; `available` tells the test to pass over its flushing cases.
    explicit FlushingDenormals (bool) {}
    static constexpr bool available = false;
#endif
};

/** The plain loop the vector code must agree with, bit for bit. */
float plainPeak (const std::vector<const float*>& in, std::size_t frames)
{
    auto peak = 0.0f;
    for (const auto* channel : in)
        for (std::size_t i = 0; i < frames; ++i)
        {
            const auto size = std::abs (channel[i]);
            // A comparison with NaN is false, so a NaN leaves the peak as it was and a block of
            // nothing else gives +0. With denormals read as zeros, they do not exceed 0 either.
            peak = size > peak ? size : peak;
        }
    return peak;
}
} // namespace

TEST (SampleCopy, EveryVectorWidthAgreesWithAPlainLoopBitForBit)
{
    std::vector<VectorWidth> widths { VectorWidth::four };
    // The wider code is run only where widestVectors reports it for this machine.
    if (widestVectors() == VectorWidth::eight)
        widths.push_back (VectorWidth::eight);

    // Mostly one below, on and one above a multiple of a vector's width; 1021 is 127 vectors of
    // eight, then one of four and a single sample.
    const std::size_t lengths[] = { 0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 127, 128, 129, 1021 };
    const Content contents[] = { Content::anyBits, Content::denormals, Content::peakAtTheEnd, Content::nans };
    // A fixed seed, so a failing combination fails again with the same samples.
    std::mt19937 random (7);

    for (const auto width : widths)
    for (const bool flushing : { false, true })
    for (const int channels : { 1, 2, 3, 8 })
    for (const auto frames : lengths)
    for (const auto content : contents)
    for (const std::size_t misalignment : { 0u, 1u, 3u })
    {
        if (flushing && ! FlushingDenormals::available)
            continue;

        SCOPED_TRACE (testing::Message() << (width == VectorWidth::eight ? "eight" : "four") << "-wide, flushing "
                                         << flushing << ", " << channels << " channels, " << frames << " frames, content "
                                         << static_cast<int> (content) << ", misaligned by " << misalignment);

        // Each channel and the output start `misalignment` floats past an aligned address.
        const auto count = static_cast<std::size_t> (channels);
        std::vector<std::vector<float>> storage (count, std::vector<float> (frames + misalignment));
        std::vector<const float*> in;
        for (auto& channel : storage)
        {
            for (std::size_t i = 0; i < frames; ++i)
                channel[misalignment + i] = sampleOf (content, random, i);
            in.push_back (channel.data() + misalignment);
        }
        // Without frames there is no last sample: back() would be padding, or undefined on an
        // empty vector.
        if (content == Content::peakAtTheEnd && frames > 0)
            storage.back().back() = -0.5f;

        // One guard value on each side: nothing may be written there.
        std::vector<float> out (misalignment + frames * count + 1, 99.0f);
        float* const interleaved = out.data() + misalignment;

        // Comes after the samples are made and before plainPeak, since the mode decides whether a
        // denormal counts towards the peak: expected and measured values must come from the same
        // one. It lasts to the end of this pass.
        const FlushingDenormals mode (flushing);
        const auto expected = plainPeak (in, frames);
        const auto copied = interleaveWithPeak (interleaved, in.data(), channels, frames, width);
        const auto measured = peakMagnitude (in.data(), channels, frames, width);

        // Comparing bits tells -0 from +0, which == would not.
        ASSERT_EQ (bitsOf (copied), bitsOf (expected));
        ASSERT_EQ (bitsOf (measured), bitsOf (expected));
        if (content == Content::denormals && flushing)
        {
            ASSERT_EQ (bitsOf (expected), 0u) << "the mode was not in force";
        }

        // Holds while flushing as well: the peak may treat denormals as zeros, but the copy must
        // still carry their bits.
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < count; ++c)
                ASSERT_EQ (bitsOf (interleaved[i * count + c]), bitsOf (in[c][i]));

        // An aligned block starts at the vector's first element and has no guard before it; the
        // index would wrap around.
        if (misalignment > 0)
        {
            ASSERT_EQ (out[misalignment - 1], 99.0f);
        }
        ASSERT_EQ (out.back(), 99.0f);
    }
}
