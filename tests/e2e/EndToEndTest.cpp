#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>

using report::TrackReport;

namespace
{
std::vector<juce::var> eventsOf (const std::vector<juce::var>& events, const juce::String& kind)
{
    std::vector<juce::var> found;
    for (const auto& e : events)
        if (e.getProperty ("event", {}).toString() == kind)
            found.push_back (e);
    return found;
}

juce::var message (const juce::var& event)
{
    return event.getProperty ("message", {});
}

/** "T1,T2,...": the host's tracks. */
std::string trackNames (int tracks)
{
    std::string names;
    for (int i = 1; i <= tracks; ++i)
        names += (i > 1 ? ",T" : "T") + std::to_string (i);
    return names;
}

void expectStreamedWhole (const TrackReport& t, double rate)
{
    SCOPED_TRACE (t.name);
    EXPECT_TRUE (t.bitExact) << t.mismatchedFrames << " of " << t.comparedFrames << " frames differ";
    EXPECT_EQ (t.unmarkedGaps, 0u);
    EXPECT_EQ (t.overlaps, 0u);
    EXPECT_EQ (t.sequenceErrors, 0u);
    EXPECT_LE (t.receivedFrames, t.playedFrames);
    // The last few blocks may still be in flight when the host removes the plug-in.
    EXPECT_GE (static_cast<double> (t.receivedFrames), static_cast<double> (t.playedFrames) - 0.25 * rate);
}

/** `tracks` tracks at 48 kHz, each streamed whole over one connection. */
void expectEachTrackWholeOnOneConnection (const std::vector<TrackReport>& seen, int tracks)
{
    ASSERT_EQ (seen.size(), static_cast<std::size_t> (tracks));
    for (const auto& t : seen)
    {
        EXPECT_EQ (t.connections, 1u);
        expectStreamedWhole (t, 48000.0);
    }
}

/** Latency is timed for every block that arrived, not once per frame: the
    received frames hold about that many blocks of at most `block` frames
    (exactly `block` unless they are random), give or take the partial
    block the stream starts in and the one it ends in. */
void expectEveryBlockTimed (const TrackReport& t, int block, bool randomBlocks)
{
    SCOPED_TRACE (t.name);
    const auto fullBlocks = static_cast<double> (t.receivedFrames) / block;
    EXPECT_GE (static_cast<double> (t.latencySamples), fullBlocks - 2.0);
    if (! randomBlocks)
    {
        EXPECT_LE (static_cast<double> (t.latencySamples), fullBlocks + 2.0);
    }
    EXPECT_GE (t.latencyP99Ms, t.latencyP50Ms);
}
} // namespace

TEST (EndToEnd, AudioArrivesBitIdenticalForEveryLayoutRateAndBlockSize)
{
    struct Case
    {
        int channels;
        int rate;
        int block;
        bool randomBlocks;
    };
    const Case cases[] = {
        { 1, 44100, 32, false },
        { 2, 48000, 512, true },
        { 8, 96000, 8192, false },
        { 2, 96000, 4096, true },
        { 8, 44100, 128, true },
        { 1, 48000, 8192, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channels, " + std::to_string (c.rate) + " Hz, blocks of " + std::to_string (c.block));
        EndToEnd run;
        run.startPeer();
        std::vector<std::string> args { "--tracks", "A,B", "--channels", std::to_string (c.channels), "--rate", std::to_string (c.rate),
                                        "--block", std::to_string (c.block), "--lead-in", "1", "--seconds", "2" };
        if (c.randomBlocks)
            args.push_back ("--random-blocks");
        ASSERT_EQ (run.runHost (args), 0);
        run.stopPeer();

        const auto tracks = run.report();
        ASSERT_EQ (tracks.size(), 2u);
        for (const auto& t : tracks)
        {
            EXPECT_EQ (t.connections, 1u);
            EXPECT_GT (t.receivedFrames, 0u);
            expectStreamedWhole (t, c.rate);
            expectEveryBlockTimed (t, c.block, c.randomBlocks);
        }
    }
}

TEST (EndToEnd, ManyInstancesStreamExactlyWithoutWakingPerInstance)
{
    // The same host with nobody to stream to is the floor: its own playback
    // thread wakes for every block. Each streaming instance may add a few
    // wake-ups a second (keep-alives, its share of the session thread's
    // looks, which come once a block for all of them), not one per pass: a
    // thread per instance waking every 5 ms adds at least 200. Alone this
    // measures about 13; under ThreadSanitizer with other tests running
    // beside it, up to about 60 before the looks, so the bound sits between.
    const int tracks = 32;
    const std::vector<std::string> args { "--tracks", trackNames (tracks), "--lead-in", "1", "--seconds", "3", "--block", "128" };

    EndToEnd floor;
    ASSERT_EQ (floor.runHost (args), 0);

    EndToEnd run;
    run.startPeer();
    ASSERT_EQ (run.runHost (args), 0);
    run.stopPeer();

    expectEachTrackWholeOnOneConnection (run.report(), tracks);

    const double perInstancePerSecond = static_cast<double> (run.hostVoluntarySwitches() - floor.hostVoluntarySwitches()) / tracks / 4.0;
    EXPECT_LT (perInstancePerSecond, 120.0) << run.hostVoluntarySwitches() << " waits streaming, " << floor.hostVoluntarySwitches() << " without";
}

TEST (EndToEnd, InstancesTakingTurnsStreamExactly)
{
    // 24-frame blocks at 48 kHz are looked at every millisecond, every
    // second block: 32 sessions passed at every look would send 32,000
    // times a second, so they take two turns, each sending what its
    // captures hold every second look.
    const int tracks = 32;
    EndToEnd run;
    run.startPeer();
    ASSERT_EQ (run.runHost ({ "--tracks", trackNames (tracks), "--lead-in", "1", "--seconds", "3", "--block", "24" }), 0);
    run.stopPeer();

    expectEachTrackWholeOnOneConnection (run.report(), tracks);

    // The looks follow blocks that come in real time. A host that cannot
    // keep up (this one under ThreadSanitizer plays at half speed) is not
    // followed, and its sessions have no turns to take.
    const auto blocks = report::readRows (run.hostDir + "/0.ends.csv");
    ASSERT_GE (blocks.size(), 2u);
    const auto playedSeconds = static_cast<double> (blocks.back().ns - blocks.front().ns) * 1e-9;
    const auto audioSeconds = static_cast<double> (blocks.back().frame - blocks.front().frame) / 48000.0;
    if (playedSeconds > 1.1 * audioSeconds)
        GTEST_SKIP() << "the host took " << playedSeconds << " s to play " << audioSeconds << " s: not real time";

    // A look every millisecond finds two blocks: sessions sending at every
    // look would send about 48 frames a message (57 measured with 8 tracks,
    // the lead-in's regular passes included), against about 96 in turns.
    const auto summary = run.peerSummary();
    ASSERT_TRUE (summary.isArray());
    double frames = 0.0, messages = 0.0;
    for (const auto& connection : *summary.getArray())
    {
        frames += static_cast<double> (connection.getProperty ("frames", 0));
        messages += static_cast<double> (connection.getProperty ("audioMessages", 0));
    }
    ASSERT_GT (messages, 0.0);
    EXPECT_GE (frames / messages, 1.5 * 48.0);
}

TEST (EndToEnd, TransportChangesArriveInOrderAsStatus)
{
    EndToEnd run;
    run.startPeer ({ "--audio", "off" });
    ASSERT_EQ (run.runHost ({ "--tracks", "T", "--lead-in", "1", "--seconds", "4",
                              "--script", "0:play;1:stop;1.5:play;2:relocate=20;2.5:loop=20-20.3;3.5:noloop" }),
              0);
    run.stopPeer();

    std::vector<bool> playing;
    bool relocated = false, wrapped = false;
    std::optional<std::pair<double, double>> last; // frame, samples
    for (const auto& e : eventsOf (run.events(), "transport"))
    {
        const auto transport = message (e).getProperty ("transport", {});
        const bool isPlaying = transport.getProperty ("playing", false);
        if (playing.empty() || playing.back() != isPlaying)
            playing.push_back (isPlaying);
        const auto samples = transport.getProperty ("samples", {});
        if (samples.isVoid())
            continue;

        // A wrap: the position advanced less than the frames that passed.
        const auto frame = static_cast<double> (message (e).getProperty ("frame", 0));
        const auto value = static_cast<double> (samples);
        wrapped = wrapped || (relocated && isPlaying && last && value - last->second < frame - last->first - 1.0);
        relocated = relocated || value >= 20.0 * 48000.0 - 1.0;
        last = std::pair { frame, value };
    }
    if (! playing.empty() && ! playing.front())
        playing.erase (playing.begin()); // stopped during the lead-in
    EXPECT_EQ (playing, (std::vector<bool> { true, false, true })) << "play, stop, play";
    EXPECT_TRUE (relocated);
    EXPECT_TRUE (wrapped) << "the loop wrap shows as the position going back";
}

TEST (EndToEnd, AStopReachesThePeerBeforeTheAudioThatFollowsIt)
{
    EndToEnd run;
    run.startPeer();
    ASSERT_EQ (run.runHost ({ "--tracks", "T", "--lead-in", "1", "--seconds", "3", "--script", "0:play;1:stop;1.5:play" }), 0);
    run.stopPeer();

    const auto events = run.events();
    std::optional<std::int64_t> stopFrame;
    bool restartAfterStop = false;
    for (const auto& e : events)
    {
        const auto kind = e.getProperty ("event", {}).toString();
        if (kind == "transport" && ! static_cast<bool> (message (e).getProperty ("transport", {}).getProperty ("playing", true)))
            stopFrame = static_cast<juce::int64> (message (e).getProperty ("frame", -1));
        if (kind == "restart" && stopFrame)
        {
            EXPECT_GE (static_cast<juce::int64> (e.getProperty ("frame", 0)), *stopFrame);
            restartAfterStop = true;
        }
    }
    ASSERT_TRUE (stopFrame.has_value()) << "the stop arrived as status";
    EXPECT_TRUE (restartAfterStop) << "the audio after the stop starts a new run";
    const auto tracks = run.report();
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_TRUE (tracks[0].bitExact);
    EXPECT_EQ (tracks[0].unmarkedGaps, 0u);
}

TEST (EndToEnd, RenameReachesThePeerAndAnAssignedIdIsSaved)
{
    EndToEnd run;
    run.startPeer ({ "--welcome", "assign-id" });
    ASSERT_EQ (run.runHost ({ "--tracks", "Old Name", "--lead-in", "1", "--seconds", "2", "--script", "0:play;1:rename=0=New Name" }), 0);
    run.stopPeer();

    bool renamed = false;
    for (const auto& e : eventsOf (run.events(), "status"))
        renamed = renamed || message (e).getProperty ("name", {}).toString() == "New Name";
    for (const auto& e : eventsOf (run.events(), "transport"))
        renamed = renamed || message (e).getProperty ("name", {}).toString() == "New Name";
    EXPECT_TRUE (renamed);

    const auto hello = message (eventsOf (run.events(), "hello").at (0));
    const auto welcome = message (eventsOf (run.events(), "welcome").at (0));
    const auto assigned = welcome.getProperty ("id", {}).toString();
    EXPECT_NE (hello.getProperty ("id", {}).toString(), assigned);
    EXPECT_EQ (run.hostSummary()[0].getProperty ("id", {}).toString(), assigned) << "the host saved the id the peer gave";
}

TEST (EndToEnd, TheSecretAppearsInNoOutputOrFileButTheDiscoveryFile)
{
    EndToEnd run;
    run.startPeer();
    const auto discovery = juce::File (run.dir + "/config/Quorvane/Sonderine Bridge/bridge.json");
    const auto secret = juce::JSON::parse (discovery.loadFileAsString()).getProperty ("secret", {}).toString();
    ASSERT_EQ (secret.length(), 64);

    ASSERT_EQ (run.runHost ({ "--tracks", "A,B", "--lead-in", "0.5", "--seconds", "1.5", "--script", "0:play;1:save;1.2:remove=1" }), 0);
    run.stopPeer();

    // Every byte the run left behind: the processes' output, the peer's WAVs,
    // events and summary, the host's files and the saved states.
    int files = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (run.dir), true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        for (auto& c : text)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        EXPECT_EQ (text.find (secret.toStdString()), std::string::npos) << entry.getFile().getFullPathName();
        ++files;
    }
    EXPECT_GT (files, 5);
}

TEST (EndToEnd, EveryBridgeReconnectsToARestartedApplication)
{
    EndToEnd run;
    run.startPeer();
    run.startHost ({ "--tracks", "A,B,C", "--lead-in", "1", "--seconds", "9" });
    usleep (3000000);
    run.restartPeer (run.dir + "/peer2");
    ASSERT_EQ (run.waitHost(), 0);
    run.stopPeer();

    const auto tracks = run.report(); // the second peer's view
    ASSERT_EQ (tracks.size(), 3u);
    for (const auto& t : tracks)
    {
        SCOPED_TRACE (t.name);
        EXPECT_EQ (t.connections, 1u);
        EXPECT_TRUE (t.bitExact);
        // Connected within a few seconds of the restart: at least 3 of the remaining 7 s arrive.
        EXPECT_GT (t.receivedFrames, 3u * 48000u);
    }
}

TEST (EndToEnd, ByeLimitRefusesAndBacksOff)
{
    EndToEnd run;
    run.startPeer ({ "--limit", "1" });
    ASSERT_EQ (run.runHost ({ "--tracks", "A,B", "--lead-in", "1", "--seconds", "4" }), 0);
    run.stopPeer();

    int limited = 0;
    for (const auto& e : eventsOf (run.events(), "closed"))
        limited += e.getProperty ("why", {}).toString() == "limit" ? 1 : 0;
    EXPECT_EQ (limited, 1) << "the refused bridge waits 10 s before it tries again";

    int streaming = 0;
    for (const auto& t : run.report())
        streaming += t.receivedFrames > 0 ? 1 : 0;
    EXPECT_EQ (streaming, 1);
}

TEST (EndToEnd, RemovingAnInstanceSaysGoodbye)
{
    EndToEnd run;
    run.startPeer();
    ASSERT_EQ (run.runHost ({ "--tracks", "Stays,Goes", "--lead-in", "1", "--seconds", "3", "--script", "0:play;1:remove=1" }), 0);
    run.stopPeer();

    int removed = 0;
    for (const auto& e : eventsOf (run.events(), "bye"))
        removed += message (e).getProperty ("reason", {}).toString() == "removed" ? 1 : 0;
    EXPECT_GE (removed, 1);
    EXPECT_TRUE (static_cast<bool> (run.hostSummary()[1].getProperty ("removed", false)));
}

TEST (EndToEnd, OfflineRenderingSendsNoAudioAndResumesWithARestart)
{
    EndToEnd run;
    run.startPeer();
    ASSERT_EQ (run.runHost ({ "--tracks", "T", "--lead-in", "1", "--seconds", "3", "--script", "0:play;1:offline=10" }), 0);
    run.stopPeer();

    const auto tracks = run.report();
    ASSERT_EQ (tracks.size(), 1u);
    const auto& t = tracks[0];
    EXPECT_TRUE (t.bitExact);
    EXPECT_GE (t.restarts, 2u) << "the audio after the render starts a new run";
    EXPECT_GE (t.gaps, 1u);
    EXPECT_EQ (t.unmarkedGaps, 0u);
    EXPECT_LE (t.receivedFrames, t.playedFrames);
}
