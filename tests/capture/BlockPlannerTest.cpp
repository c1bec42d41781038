/*
 * Feeds made-up host states to a BlockPlanner one block at a time and checks the frame counts,
 * flags and stops it reports and the record it chooses. Planned joins the planner to a capture
 * with a ring installed, and its next() begins one 128-frame block. State carries over from block
 * to block, such as the frame count, the last stop and a pending prepare or reset, so the order of
 * calls within a test matters. The tests write no record themselves; they look at the returned
 * Block, the choice and the capture's snapshot.
 */
#include "capture/BlockPlanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bridge;
using proto::Host;

namespace
{
constexpr double rate = 48000.0;
// Each block has this length, so host positions that step by 128 (0, 128, 256) read as playback
// running on, and another step while playing reads as a relocation.
constexpr std::uint32_t blockFrames = 128;

Host playingAt (std::int64_t samples, double bpm = 120.0)
{
    Host host;
    host.flags = Host::known | Host::playing | Host::hasSamples | Host::hasBpm;
    host.samples = samples;
    host.bpm = bpm;
    return host;
}

// Differs from playingAt() in the playing bit alone: position and tempo stay valid, so a test that
// swaps one for the other changes nothing else.
Host stoppedAt (std::int64_t samples)
{
    auto host = playingAt (samples);
    host.flags &= static_cast<std::uint16_t> (~Host::playing);
    return host;
}

/** A planner over a prepared capture, the way the audio thread has it. */
struct Planned
{
    Capture capture;
    BlockPlanner planner;

    // Installing a ring leaves a prepare pending, which the first block then reports as a
    // discontinuity.
    Planned() { capture.install (std::make_unique<Ring> (4096), { rate, 2, 512 }); }

    BlockPlanner::Block next (const Host& host) { return planner.begin (capture, host, blockFrames, 2); }
};

/** What the session thread is never meant to need: the block's samples. */
bool neverAsked()
{
    // ADD_FAILURE records the failure without leaving the function, so a value can still be
    // returned and the test runs on.
    ADD_FAILURE() << "asked whether the block is audible although the host gave a position";
    return true;
}
} // namespace

TEST (BlockPlanner, CountsFramesAndPublishesThePosition)
{
    Planned p;
    const auto first = p.next (playingAt (0));
    const auto second = p.next (playingAt (128));

    EXPECT_EQ (first.frame, 0u);
    EXPECT_EQ (second.frame, 128u);
    EXPECT_EQ (second.frameAfter, 256u);
    EXPECT_EQ (second.frames, blockFrames);
    EXPECT_EQ (second.channels, 2u);
    EXPECT_EQ (p.capture.snapshot().frame, 256u) << "published as the block begins";
}

TEST (BlockPlanner, FlagsPreparesResetsAndStarts)
{
    Planned p;
    EXPECT_EQ (p.next (stoppedAt (0)).flags, RecordHeader::discontinuity) << "the first block after a prepare";
    EXPECT_EQ (p.next (playingAt (128)).flags, RecordHeader::started);
    EXPECT_EQ (p.next (playingAt (256)).flags, 0u);

    // The blocks before and after this reset are at 256 and 384, exactly one block apart, so no
    // break is reported. The second reset below falls while stopped and is reported.
    p.capture.markReset();
    EXPECT_EQ (p.next (playingAt (384)).flags, 0u) << "a reset inside continuous playback breaks nothing";

    p.next (stoppedAt (512));
    p.capture.markReset();
    EXPECT_EQ (p.next (stoppedAt (512)).flags, RecordHeader::discontinuity);
}

TEST (BlockPlanner, CountsEachStopOnceFromItsFirstBlock)
{
    Planned p;
    p.next (playingAt (0));
    const auto stop = p.next (stoppedAt (128));
    const auto still = p.next (stoppedAt (128));

    EXPECT_TRUE (stop.stopEntered);
    EXPECT_EQ (stop.stopSerial, 1u);
    EXPECT_EQ (stop.stopFrame, 128u);
    EXPECT_FALSE (still.stopEntered);
    EXPECT_EQ (still.stopSerial, 1u) << "every later record still carries the last stop";

    // The offline block ends the first stop although its playing bit is clear too, so the stopped
    // block after it enters a new one.
    auto offline = stoppedAt (256);
    offline.flags |= Host::offline;
    EXPECT_FALSE (p.next (offline).stopEntered) << "rendering offline is not a stop";
    EXPECT_TRUE (p.next (stoppedAt (384)).stopEntered);
    // Five blocks were begun, stopped and offline ones included: 5 * 128 = 640.
    EXPECT_EQ (p.capture.snapshot().frame, 640u);
}

TEST (BlockPlanner, ChoosesTheRecordFromTheSwitchesAndTheHost)
{
    Host offline;
    offline.flags = Host::offline;
    const Host positionless;

    struct Case
    {
        std::string what;
        Capture::Switches wanted;
        Host host;
        bool audible;
        BlockPlanner::Record expected;
    };
    // In the offline rows, audible is set against the expected record, so a choice made by the
    // sound would fail them.
    const std::vector<Case> cases {
        { "audio off: the transport only", { false, false }, playingAt (0), true, BlockPlanner::Record::Transport },
        { "playing", { true, false }, playingAt (0), true, BlockPlanner::Record::Audio },
        { "stopped", { true, false }, stoppedAt (0), true, BlockPlanner::Record::Transport },
        { "offline, not wanted", { true, false }, offline, true, BlockPlanner::Record::Transport },
        { "offline, wanted", { true, true }, offline, false, BlockPlanner::Record::Audio },
        { "no position, sound", { true, false }, positionless, true, BlockPlanner::Record::Audio },
        { "no position, silence", { true, false }, positionless, false, BlockPlanner::Record::Transport },
    };

    for (const auto& c : cases)
    {
        // A new planner for each case has no transport remembered, so a row without audio expects
        // Transport and not None.
        Planned p;
        const auto block = p.next (c.host);
        const bool known = c.host.has (Host::known);
        const auto choice = known ? p.planner.choose (block, c.wanted, rate, neverAsked)
                                  : p.planner.choose (block, c.wanted, rate, [&] { return c.audible; });
        EXPECT_EQ (choice, c.expected) << c.what;
    }
}

TEST (BlockPlanner, SendsTheTransportOnlyWhenItChanged)
{
    const auto after = [] (const Host& first, const Host& second, bool prepareBetween = false) {
        Planned p;
        // Without remember() the second block would have nothing to be compared with.
        p.planner.remember (p.next (first));
        if (prepareBetween)
            p.capture.install (std::make_unique<Ring> (4096), { rate, 2, 512 });
        return p.planner.choose (p.next (second), { false, false }, rate, neverAsked);
    };

    EXPECT_EQ (after (playingAt (0), playingAt (128)), BlockPlanner::Record::None) << "playback running on";
    EXPECT_EQ (after (stoppedAt (0), stoppedAt (0)), BlockPlanner::Record::None) << "standing still";
    EXPECT_EQ (after (playingAt (0), playingAt (4800)), BlockPlanner::Record::Transport) << "a relocation";
    EXPECT_EQ (after (stoppedAt (0), stoppedAt (960)), BlockPlanner::Record::Transport) << "a cursor moved while stopped";
    EXPECT_EQ (after (playingAt (0), playingAt (128, 90.0)), BlockPlanner::Record::Transport) << "a new tempo";
    EXPECT_EQ (after (playingAt (0), stoppedAt (128)), BlockPlanner::Record::Transport) << "a stop";
    // Same two blocks as in the first expectation, which gives None, so the new ring alone makes
    // the difference.
    EXPECT_EQ (after (playingAt (0), playingAt (128), true), BlockPlanner::Record::Transport)
        << "a new ring says everything again";
}
