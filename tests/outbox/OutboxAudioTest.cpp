/*
 * Checks how captured blocks become audio frames: merging, splitting, restart marks, the
 * frame-rate cap, dropping while faster than real time, and the start of a session. A test writes
 * records into the capture ring, calls pump with a time in milliseconds and inspects what was
 * sent. That time is supplied by the test, so no test sleeps. The order is begin, then setAudio,
 * then writing and pumping; what was captured before begin is discarded.
 */
#include "OutboxFixture.h"

using namespace bridge;
using proto::Host;

namespace
{
std::vector<std::uint32_t> audioSizes (const std::vector<Sent>& sent)
{
    std::vector<std::uint32_t> sizes;
    for (const auto& s : sent)
        if (s.isAudio())
            sizes.push_back (s.audio.frames);
    return sizes;
}

// The elements are copied, so the result outlives the temporary list that pump returns.
std::vector<Sent> audioOnly (const std::vector<Sent>& sent)
{
    std::vector<Sent> audio;
    for (const auto& s : sent)
        if (s.isAudio())
            audio.push_back (s);
    return audio;
}

class OutboxAudio : public OutboxFixture
{
protected:
    void SetUp() override
    {
        outbox.begin();
        outbox.setAudio (true);
    }
};
} // namespace

TEST_F (OutboxAudio, SmallBlocksMergeUpTo20msAndLargeOnesSplitAt8192)
{
    // The blocks start at 0, 128, 256 and 384 and total 512 frames, below the 960 that make 20 ms
    // at 48000.
    for (int i = 0; i < 4; ++i)
        writeAudio (128u * static_cast<unsigned> (i), 128);
    EXPECT_EQ (audioSizes (pump (0.0)), (std::vector<std::uint32_t> { 512 }));

    // Together these would be 1024 frames, over 960, so they stay apart. A single block above 960,
    // like the 2048 below, is still sent whole.
    writeAudio (512, 512);
    writeAudio (1024, 512);
    EXPECT_EQ (audioSizes (pump (1.0)), (std::vector<std::uint32_t> { 512, 512 }));

    writeAudio (1536, 2048);
    EXPECT_EQ (audioSizes (pump (2.0)), (std::vector<std::uint32_t> { 2048 }));

    // A jump of more than a second starts a new run, so the first piece carries the mark.
    auto host = playingHost();
    host.flags |= Host::hasSamples | Host::hasBpm;
    host.samples = 777;
    host.bpm = 120.0;
    // The run had reached frame 1536 + 2048 = 3584, so this jump is 196416 frames, well over the
    // 48000 of one second. The block splits as 8192 + 8192 + 3616 = 20000.
    writeAudio (200000, 20000, host);
    const auto pieces = audioOnly (pump (3.0));
    ASSERT_EQ (audioSizes (pieces), (std::vector<std::uint32_t> { 8192, 8192, 3616 }));
    EXPECT_TRUE (pieces[0].restart());
    EXPECT_EQ (pieces[0].audio.host.samples, 777);
    EXPECT_EQ (pieces[0].audio.host.bpm, 120.0);
    for (std::size_t i = 1; i < 3; ++i)
    {
        EXPECT_FALSE (pieces[i].restart());
        // Later pieces drop the timeline position and tempo with their flags, and are placed by
        // frame number alone: 208192 and 216384. The sample check below would expose a wrong
        // offset into the block.
        EXPECT_EQ (pieces[i].audio.host.flags, Host::known | Host::playing);
        EXPECT_EQ (pieces[i].audio.host.samples, 0);
        EXPECT_EQ (pieces[i].audio.frame, 200000u + 8192u * i);
        EXPECT_EQ (pieces[i].samples[0], sampleFor (200000 + 8192 * i, 0, 2));
    }
}

TEST_F (OutboxAudio, MaxChunkFollowsTheRate)
{
    struct Case
    {
        double rate;
        std::uint32_t blocks, blockFrames;
        std::vector<std::uint32_t> sizes;
    };
    const Case cases[] = {
        { 8000.0, 4, 64, { 128, 128 } },     // 160 frames: two blocks fit, three do not
        { 96000.0, 16, 128, { 1920, 128 } }, // 1920 frames
    };
    double now = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        install (c.rate, 2, 512);
        for (std::uint32_t i = 0; i < c.blocks; ++i)
            writeAudio (std::uint64_t { i } * c.blockFrames, c.blockFrames);
        EXPECT_EQ (audioSizes (pump (now += 10.0)), c.sizes);
    }
}

TEST_F (OutboxAudio, RunContinuesAcrossSmallGapsAndRestartsOtherwise)
{
    struct Case
    {
        const char* what;
        std::uint64_t frame;
        std::uint32_t recordFlags;
        double rate;
        std::uint32_t channels;
        bool restart;
    };
    // Each case follows a first block of 512 frames at frame 1000, so the run continues at 1512.
    const Case cases[] = {
        { "contiguous", 1512, 0, 48000.0, 2, false },
        { "100 frames later", 1612, 0, 48000.0, 2, false },
        { "exactly one second later", 1512 + 48000, 0, 48000.0, 2, false },
        { "48001 frames later", 1512 + 48001, 0, 48000.0, 2, true },
        { "one frame back", 1511, 0, 48000.0, 2, true },
        { "discontinuity", 1512, RecordHeader::discontinuity, 48000.0, 2, true },
        { "started", 1512, RecordHeader::started, 48000.0, 2, true },
        { "other rate", 1512, 0, 44100.0, 2, true },
        { "other channels", 1512, 0, 48000.0, 1, true },
    };
    double now = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new session per case makes the first block restart and the sequence count from 0,
        // whatever the case before left behind.
        outbox.begin();
        outbox.setAudio (true);
        writeAudio (1000, 512);
        writeAudio (c.frame, 512, playingHost(), c.recordFlags, c.rate, c.channels);
        const auto audio = audioOnly (pump (now += 10.0));
        // Two blocks of 512 exceed 20 ms at both rates used, so they never merge and the second
        // block's own mark can be seen.
        ASSERT_EQ (audio.size(), 2u);
        EXPECT_TRUE (audio[0].restart());
        EXPECT_EQ (audio[0].audio.sequence, 0u);
        EXPECT_EQ (audio[1].audio.sequence, 1u);
        EXPECT_EQ (audio[1].restart(), c.restart);
    }
}

TEST_F (OutboxAudio, BlocksWithDifferentStateOrATimelineJumpAreNotMerged)
{
    writeAudio (0, 128);
    // The two blocks adjoin and would fit in one frame, so the differing flag is all that keeps
    // them apart.
    auto recording = playingHost();
    recording.flags |= Host::recording;
    writeAudio (128, 128, recording);
    EXPECT_EQ (audioSizes (pump (0.0)), (std::vector<std::uint32_t> { 128, 128 }));

    auto at = [] (std::int64_t samples) {
        auto host = playingHost();
        host.flags |= Host::hasSamples;
        host.samples = samples;
        return host;
    };
    writeAudio (256, 128, at (10000));
    writeAudio (384, 128, at (10128)); // continues the timeline
    // The timeline would continue at 10128 + 128 = 10256; 50000 breaks it although the frame
    // numbers still adjoin.
    writeAudio (512, 128, at (50000)); // relocated
    const auto audio = audioOnly (pump (1.0));
    ASSERT_EQ (audioSizes (audio), (std::vector<std::uint32_t> { 256, 128 }));
    EXPECT_EQ (audio[0].audio.host.samples, 10000); // the merged frame keeps its first block's values
}

TEST_F (OutboxAudio, At1000FramesASecondTheNextRecordWaitsInTheRing)
{
    install (48000.0, 1, 16, 4 << 20);
    outbox.begin();
    outbox.setAudio (true);
    std::uint64_t frame = 0;
    // All 1001 records are written before the first pump, so the ring must hold them together.
    for (int i = 0; i < 1001; ++i, frame += 1000) // each over 20 ms: emitted at once
        writeAudio (frame, 1000);

    capture.publishFrames (0); // keep the speed estimate out of this test
    EXPECT_EQ (audioOnly (pump (0.0)).size(), 1000u);
    // At 999 ms the first thousand still fall within the last second; at 1000 ms the held record
    // goes out. It was delayed and not dropped, so its sequence follows on and it carries no
    // restart.
    EXPECT_TRUE (audioOnly (pump (999.0)).empty());
    const auto late = audioOnly (pump (1000.0));
    ASSERT_EQ (late.size(), 1u);
    EXPECT_EQ (late[0].audio.frame, 1000u * 1000u);
    EXPECT_EQ (late[0].audio.sequence, 1000u);
    EXPECT_FALSE (late[0].restart());
}

TEST_F (OutboxAudio, FasterThanRealTimeDropsAudioUntilTheSpeedFalls)
{
    // Real time first: 480 frames a 10 ms.
    double now = 0.0;
    std::uint64_t frame = 0;
    // At 48000 frames a second, 480 frames per 10 ms is speed 1 and 1440 is speed 3.
    const auto step = [&] (std::uint32_t frames, double ms) {
        writeAudio (frame, frames);
        frame += frames;
        now += ms;
        return audioOnly (pump (now));
    };

    for (int i = 0; i < 150; ++i)
        step (480, 10.0);
    EXPECT_FALSE (outbox.isFast());

    // Three times real time.
    bool sawFast = false;
    // The speed estimate takes time to react, so the loop runs until it does, for at most 2 s of
    // simulated time.
    for (int i = 0; i < 200 && ! sawFast; ++i)
    {
        step (1440, 10.0);
        sawFast = outbox.isFast();
    }
    ASSERT_TRUE (sawFast);
    EXPECT_TRUE (step (1440, 10.0).empty()) << "audio is dropped while fast";

    // Back to real time: audio resumes with a restart once the speed is below 1.2.
    std::vector<Sent> resumed;
    // The estimate has to fall again first, so early steps may send nothing; 400 steps allow 4 s.
    for (int i = 0; i < 400 && resumed.empty(); ++i)
        resumed = step (480, 10.0);
    ASSERT_FALSE (resumed.empty());
    EXPECT_FALSE (outbox.isFast());
    EXPECT_TRUE (resumed[0].restart());
}

TEST_F (OutboxAudio, AudioOffConsumesRecordsButStillReportsTransport)
{
    outbox.setAudio (false);
    EXPECT_FALSE (capture.switches().audio);
    writeAudio (0, 512);
    writeTransport (512, stoppedHost());
    writeAudio (1024, 512);
    const auto sent = pump (0.0);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].isStatus());
    EXPECT_NE (sent[0].json.find ("\"frame\":512"), std::string::npos);
    // Audio that is switched off is still taken out of the ring, so it cannot fill up or be sent
    // later.
    EXPECT_EQ (capture.currentRing()->peek(), nullptr);

    outbox.setAudio (true);
    EXPECT_TRUE (capture.switches().audio);
    writeAudio (1536, 512);
    const auto audio = audioOnly (pump (200.0));
    ASSERT_EQ (audio.size(), 1u);
    // Frame 1536 directly follows 1024 + 512, yet the run restarts because the blocks before it
    // were never sent.
    EXPECT_TRUE (audio[0].restart());
}

TEST_F (OutboxAudio, BeginDiscardsWhatWasCapturedAndStartsSequenceAtZero)
{
    writeAudio (0, 512);
    EXPECT_EQ (audioOnly (pump (0.0)).size(), 1u);
    writeAudio (512, 512); // captured between sessions

    const auto format = outbox.begin();
    EXPECT_EQ (format.rate, 48000.0);
    EXPECT_EQ (format.channels, 2);
    EXPECT_EQ (format.maxFrames, 512);
    outbox.setAudio (true);
    // The block at 512 was still in the ring when begin was called and must not reach the new
    // session.
    EXPECT_TRUE (pump (1.0).empty());

    writeAudio (1024, 512);
    const auto audio = audioOnly (pump (2.0));
    ASSERT_EQ (audio.size(), 1u);
    // The block at 1024 adjoins the discarded one, but a new session starts its own run and
    // numbering.
    EXPECT_EQ (audio[0].audio.sequence, 0u);
    EXPECT_TRUE (audio[0].restart());
}

TEST (OutboxWithoutRing, BeginReportsAZeroFormatAndPumpDoesNothing)
{
    Capture capture;
    Outbox outbox (capture);
    const auto format = outbox.begin();
    EXPECT_EQ (format, Capture::Format {});
    proto::StatusPatch name;
    name.name = "x";
    outbox.inform (name);
    proto::Bytes out;
    outbox.pump (0.0, out);
    // A patch was handed over, yet without a ring pump writes nothing at all, status included.
    EXPECT_TRUE (out.empty());
}
