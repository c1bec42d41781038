// The host's timeline: what the play head reports across play, stop,
// relocation, loop wraps and tempo changes.

#include "Transport.h"

#include <gtest/gtest.h>

namespace
{
/** 1000 frames a second: positions in frames read as milliseconds. */
constexpr double rate = 1000.0;

juce::AudioPlayHead::PositionInfo positionOf (const host::Transport& transport)
{
    const auto position = transport.getPosition();
    EXPECT_TRUE (position.hasValue());
    return position.hasValue() ? *position : juce::AudioPlayHead::PositionInfo {};
}

/** Plays `frames` in blocks of at most `block`, cut where the transport asks,
    and returns the first position of every block. */
std::vector<std::int64_t> playBlocks (host::Transport& transport, int frames, int block)
{
    std::vector<std::int64_t> starts;
    while (frames > 0)
    {
        const auto n = transport.startBlock (std::min (block, frames));
        starts.push_back (transport.position());
        transport.advance (n);
        frames -= n;
    }
    return starts;
}
} // namespace

TEST (Transport, MovesOnlyWhilePlayingAndJumpsWhereRelocated)
{
    host::Transport transport (rate);
    transport.advance (300);
    EXPECT_EQ (transport.position(), 0);
    EXPECT_FALSE (positionOf (transport).getIsPlaying());

    transport.play();
    transport.advance (300);
    EXPECT_EQ (transport.position(), 300);

    transport.stop();
    transport.advance (500);
    EXPECT_EQ (transport.position(), 300);

    transport.relocate (2.5);
    EXPECT_EQ (transport.position(), 2500);
    transport.advance (100);
    EXPECT_EQ (transport.position(), 2500);

    transport.play();
    transport.advance (100);
    const auto info = positionOf (transport);
    EXPECT_TRUE (info.getIsPlaying());
    EXPECT_EQ (info.getTimeInSamples(), 2600);
    EXPECT_DOUBLE_EQ (*info.getTimeInSeconds(), 2.6);
    EXPECT_DOUBLE_EQ (*info.getPpqPosition(), 2.6 * 2.0); // 120 beats a minute
}

TEST (Transport, CutsBlocksAtTheLoopEndAndWrapsToItsStart)
{
    const struct
    {
        const char* what;
        double from;
        int frames;
        int block;
        std::vector<std::int64_t> starts;
        std::int64_t end;
    } cases[] = {
        { "inside the loop", 1.0, 2000, 400, { 1000, 1400, 1800, 1000, 1400, 1800 }, 1000 },
        { "played into the loop from before it", 0.5, 2000, 400, { 500, 900, 1300, 1700, 1000, 1400 }, 1500 },
        { "a block that would span the end", 1.9, 300, 500, { 1900, 1000 }, 1200 },
        { "past the end goes to the start", 2.5, 1000, 400, { 1000, 1400, 1800 }, 1000 },
    };

    for (const auto& c : cases)
    {
        host::Transport transport (rate);
        transport.setLoop (1.0, 2.0);
        transport.relocate (c.from);
        transport.play();
        EXPECT_EQ (playBlocks (transport, c.frames, c.block), c.starts) << c.what;
        EXPECT_EQ (transport.position(), c.end) << c.what;
    }
}

TEST (Transport, NoLoopPlaysOnAndAStoppedTransportIgnoresTheLoop)
{
    host::Transport transport (rate);
    transport.setLoop (1.0, 2.0);
    transport.relocate (2.5);
    EXPECT_EQ (transport.startBlock (500), 500); // stopped: nothing moves or is cut
    EXPECT_EQ (transport.position(), 2500);

    transport.relocate (1.8);
    transport.play();
    EXPECT_EQ (transport.startBlock (500), 200);

    transport.clearLoop();
    EXPECT_EQ (transport.startBlock (500), 500);
    transport.advance (500);
    EXPECT_EQ (transport.position(), 2300);

    // The loop points stay known after the loop is switched off, as in a DAW.
    const auto info = positionOf (transport);
    EXPECT_FALSE (info.getIsLooping());
    ASSERT_TRUE (info.getLoopPoints().hasValue());
    EXPECT_DOUBLE_EQ (info.getLoopPoints()->ppqStart, 2.0);
    EXPECT_DOUBLE_EQ (info.getLoopPoints()->ppqEnd, 4.0);
}

TEST (Transport, ReportsTempoTimeSignatureRecordingAndLoopInQuarterNotes)
{
    host::Transport transport (rate);
    transport.setTempo (90.0);
    transport.setTimeSignature (7, 8);
    transport.setRecording (true);
    transport.setLoop (2.0, 4.0);
    transport.relocate (3.0);

    const auto info = positionOf (transport);
    EXPECT_TRUE (info.getIsRecording());
    EXPECT_TRUE (info.getIsLooping());
    EXPECT_DOUBLE_EQ (*info.getBpm(), 90.0);
    EXPECT_EQ (info.getTimeSignature()->numerator, 7);
    EXPECT_EQ (info.getTimeSignature()->denominator, 8);
    EXPECT_DOUBLE_EQ (*info.getPpqPosition(), 4.5);
    EXPECT_DOUBLE_EQ (*info.getPpqPositionOfLastBarStart(), 3.5); // bars of 3.5 quarter notes
    EXPECT_DOUBLE_EQ (info.getLoopPoints()->ppqStart, 3.0);
    EXPECT_DOUBLE_EQ (info.getLoopPoints()->ppqEnd, 6.0);

    // A new tempo re-reads the whole timeline at that tempo.
    transport.setTempo (120.0);
    EXPECT_DOUBLE_EQ (*positionOf (transport).getPpqPosition(), 6.0);
    EXPECT_DOUBLE_EQ (positionOf (transport).getLoopPoints()->ppqEnd, 8.0);
}
