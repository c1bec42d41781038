#include "capture/SampleCopy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace bridge;

namespace
{
/** Channels of distinct samples whose magnitudes grow towards `peakAt`. */
std::vector<std::vector<float>> channelsOf (int channels, std::size_t frames, std::size_t peakAt)
{
    std::vector<std::vector<float>> out (static_cast<std::size_t> (channels), std::vector<float> (frames));

    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            out[c][i] = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float> (1 + i * out.size() + c) / 4096.0f;

    if (peakAt < frames)
        out.back()[peakAt] = -3.5f;

    return out;
}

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
    std::vector<float> left { nan, 0.5f, -0.0f, 1e-40f, nan, 0.25f, 0.0f, -0.75f, nan };
    std::vector<float> right { 0.1f, nan, 0.2f, -0.3f, 0.4f, nan, 0.6f, 0.7f, -0.125f };
    const float* in[] = { left.data(), right.data() };

    std::vector<float> out (18);
    EXPECT_EQ (interleaveWithPeak (out.data(), in, 2, 9), 0.75f);
    EXPECT_EQ (peakMagnitude (in, 2, 9), 0.75f);

    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (std::memcmp (&out[2 * i], &left[i], 4), 0);
        EXPECT_EQ (std::memcmp (&out[2 * i + 1], &right[i], 4), 0);
    }

    right[3] = -inf;
    EXPECT_EQ (peakMagnitude (in, 2, 9), inf);
    EXPECT_EQ (interleaveWithPeak (out.data(), in, 2, 9), inf);
}
