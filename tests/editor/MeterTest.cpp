/*
 * Checks the meter's arithmetic with no window or processor around it. A magnitude becomes a
 * position between 0 and 1, and `Meter::update` turns a run of magnitudes into a level, a peak and
 * a hold count. A `Meter` carries its state from one update to the next, so the order of the
 * updates in a test is part of what it checks.
 */
#include "editor/Meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bridge;

namespace
{
struct TargetCase
{
    float magnitude;
    float target;
};

class MeterTarget : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P (MeterTarget, IsLinearInDecibelsOverSixtyDb)
{
    // The position is 1 + dB / 60: for 0.1 that is 1 - 20 / 60 = 2/3, which a float cannot hold
    // exactly, hence the tolerance.
    EXPECT_NEAR (meterTarget (GetParam().magnitude), GetParam().target, 1.0e-6f) << GetParam().magnitude;
}

INSTANTIATE_TEST_SUITE_P (
    Magnitudes, MeterTarget,
    ::testing::Values (TargetCase { 1.0f, 1.0f },                  // 0 dBFS
                       TargetCase { 2.0f, 1.0f },                  // above full scale is full scale
                       TargetCase { std::numeric_limits<float>::infinity(), 1.0f },
                       TargetCase { 0.1f, 2.0f / 3.0f },           // -20 dBFS
                       TargetCase { 0.001f, 0.0f },                // -60 dBFS, the floor
                       TargetCase { 0.0001f, 0.0f },               // -80 dBFS, below the floor
                       TargetCase { 0.0f, 0.0f },
                       TargetCase { -0.5f, 0.0f },
                       TargetCase { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                       TargetCase { std::numeric_limits<float>::denorm_min(), 0.0f }));

TEST (MeterTarget, FullScaleIsExactlyOne)
{
    EXPECT_EQ (meterTarget (1.0f), 1.0f);
    EXPECT_EQ (meterTarget (0.0001f), 0.0f);
}

TEST (ApproximatelySame, FollowsRelativeAndAbsoluteTolerances)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto tiny = std::numeric_limits<float>::min();

    EXPECT_TRUE (approximatelySame (0.0f, 0.0f));
    EXPECT_TRUE (approximatelySame (0.0f, tiny));               // at most the smallest normal apart
    EXPECT_FALSE (approximatelySame (0.0f, 1.0e-7f));
    EXPECT_TRUE (approximatelySame (1.0f, std::nextafter (1.0f, 2.0f)));
    // 1/75 is one fall of the meter, so a single falling tick has to count as a difference.
    EXPECT_FALSE (approximatelySame (1.0f, 1.0f - 1.0f / 75.0f));
    EXPECT_TRUE (approximatelySame (inf, inf));
    EXPECT_FALSE (approximatelySame (inf, 1.0f));
    EXPECT_FALSE (approximatelySame (nan, nan));
}

TEST (Meter, JumpsUpAtOnceAndFallsByAFixedStep)
{
    Meter meter;
    meter.update (0.1f);
    EXPECT_NEAR (meter.level, 2.0f / 3.0f, 1.0e-6f);

    meter.update (0.0f);
    EXPECT_NEAR (meter.level, 2.0f / 3.0f - meterFall, 1.0e-6f);

    meter.update (1.0f); // louder than the falling level: straight up
    EXPECT_EQ (meter.level, 1.0f);
    EXPECT_EQ (meter.peak, 1.0f);
    EXPECT_EQ (meter.hold, 0);
}

TEST (Meter, FallingFromHalfScaleEmptiesWhenTheRealValueWould)
{
    // 0.5 is 37.5 falls: after 37 it is half a fall above empty, after 38 empty.
    Meter meter;
    // 10^-1.5 is -30 dBFS, the middle of the 60 dB range.
    meter.update (std::pow (10.0f, -1.5f));
    ASSERT_NEAR (meter.level, 0.5f, 1.0e-6f);

    for (int tick = 1; tick <= 37; ++tick)
        meter.update (0.0f);
    EXPECT_NEAR (meter.level, 0.5f - 37.0f / 75.0f, 1.0e-5f);
    EXPECT_GT (meter.level, 0.0f);

    // A full 38th step would land on 0.5 - 38/75 = -0.0067, so the level has to stop at 0, and
    // exactly there.
    meter.update (0.0f);
    EXPECT_EQ (meter.level, 0.0f);
}

TEST (Meter, PeakHoldIsCaughtUpByARisingLevel)
{
    Meter meter;
    meter.update (0.1f); // 2/3
    for (int tick = 0; tick < 10; ++tick)
        meter.update (0.0f);
    EXPECT_NEAR (meter.peak, 2.0f / 3.0f, 1.0e-6f);
    // The hold counts the ticks since the peak was set, while the level below it has fallen to 2/3
    // - 10/75 = 0.533.
    EXPECT_EQ (meter.hold, 10);

    meter.update (1.0f);
    EXPECT_EQ (meter.peak, 1.0f);
    EXPECT_EQ (meter.hold, 0);
}

TEST (Meter, ReleasedPeakNeverFallsBelowTheLevel)
{
    // A level held up by steady sound while the peak above it falls back.
    Meter meter;
    meter.update (1.0f);
    const auto steady = std::pow (10.0f, -1.5f); // half scale

    // The level needs 38 ticks to come down from 1 to 0.5, and the peak follows once its hold is
    // over, so both have settled well before 200.
    for (int tick = 0; tick < 200; ++tick)
    {
        meter.update (steady);
        ASSERT_GE (meter.peak, meter.level) << tick;
    }

    EXPECT_NEAR (meter.level, 0.5f, 1.0e-6f);
    EXPECT_EQ (meter.peak, meter.level);
    EXPECT_EQ (meter.hold, 0);
}
} // namespace
