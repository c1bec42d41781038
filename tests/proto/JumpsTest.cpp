#include "proto/Jumps.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

namespace
{
Host withSamples (std::int64_t samples)
{
    Host host;
    host.flags = Host::known | Host::playing | Host::hasSamples;
    host.samples = samples;
    return host;
}

Host withSeconds (double seconds)
{
    Host host;
    host.flags = Host::known | Host::hasSeconds;
    host.seconds = seconds;
    return host;
}

Host withPpq (double ppq, double bpm = 0.0)
{
    Host host;
    host.flags = static_cast<std::uint16_t> (Host::known | Host::hasPpq | (bpm > 0.0 ? Host::hasBpm : 0));
    host.ppq = ppq;
    host.bpm = bpm;
    return host;
}
} // namespace

TEST (Jumps, SamplePositionsAllowOneSample)
{
    struct Case
    {
        std::int64_t from, to;
        std::uint64_t frameFrom, frameTo;
        bool jump;
    };

    const Case cases[] = {
        { 1000, 1512, 0, 512, false },       // played exactly one block
        { 1000, 1513, 0, 512, false },       // one sample off is tolerated
        { 1000, 1511, 0, 512, false },
        { 1000, 1514, 0, 512, true },        // two are not
        { 1000, 1510, 0, 512, true },
        { 1000, 1000, 512, 512, false },     // stopped: no frames, no movement
        { 1000, 2000, 512, 512, true },      // stopped, cursor moved
        { 96000, 0, 0, 512, true },          // loop wrap
        { -512, 0, 100, 612, false },        // negative positions (pre-roll)
        { Host::maxSamples, -Host::maxSamples, 0, 512, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to << " over " << c.frameTo - c.frameFrom);
        EXPECT_EQ (jumps (withSamples (c.from), c.frameFrom, withSamples (c.to), c.frameTo, 48000.0, 120.0), c.jump);
    }
}

TEST (Jumps, SecondsAllowOneAndAHalfSamples)
{
    const auto step = 1.0 / 48000.0;
    EXPECT_FALSE (jumps (withSeconds (1.0), 0, withSeconds (1.0 + 512 * step), 512, 48000.0, 0.0));
    EXPECT_FALSE (jumps (withSeconds (1.0), 0, withSeconds (1.0 + 513.4 * step), 512, 48000.0, 0.0));
    EXPECT_TRUE (jumps (withSeconds (1.0), 0, withSeconds (1.0 + 513.6 * step), 512, 48000.0, 0.0));
    EXPECT_TRUE (jumps (withSeconds (1.0), 0, withSeconds (0.5), 512, 48000.0, 0.0));
}

TEST (Jumps, QuarterNotesUseTheNewTempoOrElseTheRememberedOne)
{
    // 120 bpm: 2 quarter notes a second; 24000 frames at 48 kHz are one quarter note.
    EXPECT_FALSE (jumps (withPpq (4.0, 120.0), 0, withPpq (5.0, 120.0), 24000, 48000.0, 0.0));
    EXPECT_TRUE (jumps (withPpq (4.0, 120.0), 0, withPpq (5.5, 120.0), 24000, 48000.0, 0.0));

    // Without a tempo in the block, the remembered one judges.
    EXPECT_FALSE (jumps (withPpq (4.0), 0, withPpq (5.0), 24000, 48000.0, 120.0));
    EXPECT_TRUE (jumps (withPpq (4.0), 0, withPpq (5.0), 24000, 48000.0, 60.0));

    // No tempo at all: a quarter-note position cannot be judged.
    EXPECT_TRUE (jumps (withPpq (4.0), 0, withPpq (5.0), 24000, 48000.0, 0.0));
}

TEST (Jumps, UsesTheFirstPositionBothBlocksCarry)
{
    // Samples agree while the seconds say otherwise: samples win.
    auto a = withSamples (0);
    auto b = withSamples (512);
    a.flags |= Host::hasSeconds;
    b.flags |= Host::hasSeconds;
    a.seconds = 0.0;
    b.seconds = 100.0;
    EXPECT_FALSE (jumps (a, 0, b, 512, 48000.0, 0.0));

    // Only one block has samples: the seconds judge.
    b.flags &= static_cast<std::uint16_t> (~Host::hasSamples);
    EXPECT_TRUE (jumps (a, 0, b, 512, 48000.0, 0.0));

    // Nothing in common: always a jump.
    EXPECT_TRUE (jumps (withSamples (0), 0, withSeconds (0.0), 0, 48000.0, 120.0));
    EXPECT_TRUE (jumps (Host {}, 0, Host {}, 0, 48000.0, 120.0));
}
