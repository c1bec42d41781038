// The real bridge-host process, run for about a second with the built
// plug-in and no peer: what it writes, and how it ends on bad input.

#include "Signal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef BRIDGE_HOST_PATH
 #error "BRIDGE_HOST_PATH must name the built bridge-host"
#endif
#ifndef BRIDGE_VST3_BUNDLE
 #error "BRIDGE_VST3_BUNDLE must name the built VST3 bundle"
#endif

extern char** environ;

namespace
{
// Bounds a hanging host, so that it fails its test instead of stopping the whole suite.
constexpr int waitSeconds = 60;

/** A temporary folder, removed with everything in it. */
struct TempFolder
{
    // The object owns the folder on disk: it must outlive each run that writes there and each
    // check that reads the results.
    TempFolder()
    {
        // A writable array and not a literal, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/bridge-host-test-XXXXXX";
        path = ::mkdtemp (pattern);
    }

    ~TempFolder() { juce::File (path).deleteRecursively(); }

    std::string path;
};

/** Runs bridge-host with `args`; its discovery folder is `configHome`, where
    no peer announces itself. The exit status, or -1 when it did not end
    within a minute (it is then killed). */
int runHost (const std::vector<std::string>& args, const std::string& configHome)
{
    std::vector<std::string> env;
    // The lengths 16 and 8 include the equals sign, so only these exact variables are dropped. An
    // inherited XDG_CONFIG_HOME would compete with the one added below, and without DISPLAY the
    // host is pointed at no X display.
    for (auto** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp (*e, "DISPLAY=", 8) != 0)
            env.emplace_back (*e);
    env.push_back ("XDG_CONFIG_HOME=" + configHome);

    std::vector<std::string> argv { BRIDGE_HOST_PATH };
    argv.insert (argv.end(), args.begin(), args.end());

    const auto pointers = [] (std::vector<std::string>& texts)
    {
        std::vector<char*> p;
        for (auto& t : texts)
            p.push_back (t.data());
        p.push_back (nullptr);
        return p;
    };
    // Pointers are taken only now that both vectors are complete, since growth could move the
    // strings.
    auto argp = pointers (argv);
    auto envp = pointers (env);

    pid_t pid = -1;
    if (::posix_spawn (&pid, argv[0].c_str(), nullptr, nullptr, argp.data(), envp.data()) != 0)
        return -1;

    // Wait on the process's own descriptor, which becomes readable when it ends.
    const auto fd = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
    pollfd ended { fd, POLLIN, 0 };
    // Without a descriptor there is nothing to wait on, so the host is killed at once; a poll that
    // times out or fails does the same. The process id cannot pass to another process before
    // waitpid below collects it, so the signal hits the right one.
    if (fd < 0 || ::poll (&ended, 1, waitSeconds * 1000) != 1)
        ::kill (pid, SIGKILL);
    if (fd >= 0)
        ::close (fd);

    // The wait is needed after a kill as well, or the child would stay behind as a zombie. Death
    // by a signal is no normal exit and gives -1.
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// One line of a timing file: the block's first frame, its length in frames and the time of its
// start in nanoseconds.
struct TimingRow
{
    std::int64_t frame = 0;
    int frames = 0;
    std::int64_t ns = 0;
};

// Hands back the first line through header and the rest as rows. Reading ends without an error at
// the first row that does not parse, so callers must check that the rows cover the whole run.
std::vector<TimingRow> readTiming (const std::string& path, std::string& header)
{
    std::ifstream in (path);
    std::getline (in, header);
    std::vector<TimingRow> rows;
    TimingRow row;
    char comma = 0;
    while (in >> row.frame >> comma >> row.frames >> comma >> row.ns)
        rows.push_back (row);
    return rows;
}

// Puts a little-endian number together byte by byte, which works at any alignment: 80 bb 00 00
// gives 48000. The bytes are widened first because a shift by 24 could overflow a signed int. The
// bounds are not checked here, so callers test the size beforehand.
std::uint32_t le32 (const juce::MemoryBlock& bytes, std::size_t at)
{
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData()) + at;
    return b[0] | std::uint32_t { b[1] } << 8 | std::uint32_t { b[2] } << 16 | std::uint32_t { b[3] } << 24;
}

constexpr double rate = 48000.0;
// With random blocks this is the upper limit of a block, not its fixed length.
constexpr int block = 256;
constexpr int channels = 2;
constexpr std::int64_t totalFrames = 60000; // 0.25 s of lead-in and 1 s of script
constexpr std::int64_t playFrame = 12000;   // the lead-in's end: "0:play"
constexpr std::int64_t stopFrame = 36000;   // half a second later: "0.5:stop"
// The sizes add up as 12 for RIFF, 26 for the format chunk, 12 for the fact chunk and 8 for the
// data chunk's header. The offsets read in the tests depend on this layout.
constexpr std::size_t wavHeaderSize = 58;
} // namespace

// Runs the host once for all tests of the suite, since each run takes more than a second. The
// tests only read its results, so their order does not matter, and each must check status first,
// because the setup itself does not.
class HostRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new TempFolder();
        out = folder->path + "/out";
        // No sample rate or channel count is passed, so the constants above must match the host's
        // defaults.
        status = runHost ({ "--plugin", BRIDGE_VST3_BUNDLE, "--tracks", "First,Second", "--seconds", "1", "--lead-in", "0.25",
                            "--block", std::to_string (block), "--random-blocks", "--out", out, "--script", "0:play;0.5:stop" },
                          folder->path + "/config");
    }

    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static inline TempFolder* folder = nullptr;
    static inline std::string out;
    static inline int status = -1;
};

TEST_F (HostRun, EndsWellAndReportsEachTrackInHostJson)
{
    ASSERT_EQ (status, 0);

    const auto report = juce::JSON::parse (juce::File (out + "/host.json"));
    ASSERT_TRUE (report.isArray());
    ASSERT_EQ (report.size(), 2);

    const char* const names[] = { "First", "Second" };
    for (int i = 0; i < 2; ++i)
    {
        const auto& track = report[i];
        EXPECT_EQ (static_cast<int> (track["index"]), i);
        EXPECT_EQ (track["name"].toString(), names[i]);
        EXPECT_EQ (track["id"].toString().length(), 32) << track["id"].toString();
        EXPECT_TRUE (track["id"].toString().containsOnly ("0123456789abcdef"));
        EXPECT_EQ (static_cast<juce::int64> (track["frames"]), totalFrames);
        // Only frames between play and stop count as played: 36000 - 12000 = 24000, while the
        // count above covers all 60000.
        EXPECT_EQ (static_cast<juce::int64> (track["playedFrames"]), stopFrame - playFrame);
        EXPECT_FALSE (static_cast<bool> (track["removed"]));
        EXPECT_TRUE (static_cast<bool> (track["passThroughExact"]));
    }
    // Two instances of one plug-in in one process must still get separate ids.
    EXPECT_NE (report[0]["id"], report[1]["id"]);

    // The state at exit holds the id that host.json names.
    EXPECT_TRUE (juce::File (out + "/0.state").existsAsFile());
}

TEST_F (HostRun, SentWavHoldsEveryFrameAtItsIndex)
{
    ASSERT_EQ (status, 0);

    juce::MemoryBlock wav;
    ASSERT_TRUE (juce::File (out + "/0.sent.wav").loadFileAsData (wav));
    // Expects 58 + 60000 * 2 * 4 = 480058 bytes. A shorter file must end the test here, as the
    // reads below would run past its end.
    ASSERT_EQ (wav.getSize(), wavHeaderSize + static_cast<std::size_t> (totalFrames) * channels * 4);
    EXPECT_EQ (std::memcmp (wav.getData(), "RIFF", 4), 0);
    // Two 16-bit fields are read as one number: the format in the low half and the channel count
    // in the high half, 0x00020003 for float stereo.
    EXPECT_EQ (le32 (wav, 20) & 0xffff, 3u);              // IEEE float
    EXPECT_EQ (le32 (wav, 20) >> 16, std::uint32_t { channels });
    EXPECT_EQ (le32 (wav, 24), 48000u);
    EXPECT_EQ (le32 (wav, 46), std::uint32_t (totalFrames)); // fact: frames
    EXPECT_EQ (le32 (wav, 54), std::uint32_t (totalFrames * channels * 4));

    // The same signal generated here, frame for frame, bit for bit.
    host::Signal signal (host::SignalKind::Music, 0, rate);
    juce::AudioBuffer<float> expected (channels, static_cast<int> (totalFrames));
    // All frames are filled in one call, while the host worked in blocks of random length, so a
    // match also shows that the signal does not depend on the split.
    signal.fill (expected, static_cast<int> (totalFrames));

    const auto* samples = static_cast<const std::uint8_t*> (wav.getData()) + wavHeaderSize;
    // Counting gives a single failure instead of up to 120000 of them.
    std::int64_t mismatches = 0;
    // Samples are interleaved: frame 10 of channel 1 lies at byte 4 * (10 * 2 + 1) = 84. memcmp
    // compares bits, so it tells 0.0 from -0.0.
    for (int i = 0; i < totalFrames; ++i)
        for (int c = 0; c < channels; ++c)
            mismatches += std::memcmp (samples + 4 * (i * channels + c), expected.getReadPointer (c) + i, 4) != 0;
    EXPECT_EQ (mismatches, 0);
}

TEST_F (HostRun, TimingRowsCoverEveryBlockInRealTime)
{
    ASSERT_EQ (status, 0);

    std::string header, otherHeader;
    const auto rows = readTiming (out + "/0.timing.csv", header);
    const auto otherRows = readTiming (out + "/1.timing.csv", otherHeader);
    EXPECT_EQ (header, "frame,frames,ns");
    ASSERT_FALSE (rows.empty());
    // The loop below indexes both lists with k, so unequal lengths must end the test.
    ASSERT_EQ (rows.size(), otherRows.size());

    // The frame at which the next block must start; comparing each row with it rules out gaps and
    // overlaps.
    std::int64_t next = 0;
    // Steps of 256 frames would miss both places, as 12000 / 256 = 46.875 and 36000 / 256 =
    // 140.625. The host has to shorten a block to start one there.
    bool startsAtPlay = false, startsAtStop = false;
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        ASSERT_EQ (row.frame, next) << k;
        ASSERT_GE (row.frames, 1) << k;
        ASSERT_LE (row.frames, block) << k;
        EXPECT_EQ (otherRows[k].frames, row.frames) << "both tracks get the same blocks";
        startsAtPlay |= row.frame == playFrame;
        startsAtStop |= row.frame == stopFrame;

        // Block k starts no earlier than its place on the timeline; the first
        // block itself may start a little after the host's clock began.
        const auto sinceFirst = static_cast<double> (row.ns - rows.front().ns);
        // The block at frame 12000 is due after 250 ms and may come at 200 ms at the earliest.
        // There is no upper limit, so a busy machine that runs late does not fail the test.
        EXPECT_GE (sinceFirst, static_cast<double> (row.frame) / rate * 1e9 - 50e6) << k;
        next += row.frames;
    }
    EXPECT_EQ (next, totalFrames);
    EXPECT_TRUE (startsAtPlay) << "a block starts exactly where the script plays";
    EXPECT_TRUE (startsAtStop) << "a block starts exactly where the script stops";
}

// Status 2 stands for arguments or input the host cannot use, 1 for a plug-in it cannot load, and
// 0 for success, which includes a run of no frames.
TEST (HostExit, StatusSaysWhatWentWrong)
{
    const TempFolder folder;
    const std::string bundle = BRIDGE_VST3_BUNDLE;
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        { "no arguments", {}, 2 },
        { "a channel count JUCE cannot host", { "--plugin", bundle, "--channels", "3" }, 2 },
        { "an unreadable input file", { "--plugin", bundle, "--input", folder.path + "/missing.wav", "--seconds", "0" }, 2 },
        { "no plug-in at the path", { "--plugin", folder.path + "/Missing.vst3", "--seconds", "0" }, 1 },
        { "a run of no length", { "--plugin", bundle, "--seconds", "0", "--lead-in", "0" }, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (runHost (c.args, folder.path + "/config"), c.status) << c.what;
}

// Uses two runs with separate output folders, the second reading the states that the first saved.
// The script's times count from the end of the lead-in, as the frame counts below show.
TEST (HostScriptRun, RenamesSavesRemovesRendersOfflineAndRestoresIds)
{
    const TempFolder folder;
    const auto first = folder.path + "/first";
    const auto second = folder.path + "/second";
    const auto config = folder.path + "/config";
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "\xc3\xa9"; // 200 bytes of "é"

    ASSERT_EQ (runHost ({ "--plugin", BRIDGE_VST3_BUNDLE, "--tracks", "A," + longName, "--seconds", "1", "--lead-in", "0.1",
                          "--out", first, "--script", "0:play;0.2:rename=0=Renamed;0.3:save;0.4:remove=1;0.5:offline=0.3" },
                        config),
               0);

    const auto report = juce::JSON::parse (juce::File (first + "/host.json"));
    ASSERT_EQ (report.size(), 2);
    EXPECT_EQ (report[0]["name"].toString(), "Renamed");
    // The offline render adds its 0.3 s to the 1.1 s in real time, and is not played time.
    EXPECT_EQ (static_cast<juce::int64> (report[0]["frames"]), 67200);
    // Playback starts at 0 and has no stop, so the whole second counts: 48000 frames, without 4800
    // of lead-in and 14400 rendered offline.
    EXPECT_EQ (static_cast<juce::int64> (report[0]["playedFrames"]), 48000);
    EXPECT_FALSE (static_cast<bool> (report[0]["removed"]));
    EXPECT_TRUE (static_cast<bool> (report[0]["passThroughExact"]));

    // Cut below 128 bytes without splitting a character.
    const auto cutName = report[1]["name"].toString().toStdString();
    // Each character takes two bytes, so 63 of them make 126; a cut at 127 would leave half of the
    // next one.
    EXPECT_EQ (cutName, longName.substr (0, 126));
    EXPECT_EQ (static_cast<juce::int64> (report[1]["frames"]), 24000); // removed 0.4 s after the 0.1 s lead-in
    EXPECT_TRUE (static_cast<bool> (report[1]["removed"]));
    EXPECT_TRUE (juce::File (first + "/1.state").existsAsFile()) << "saved before the removal";

    juce::MemoryBlock wav;
    ASSERT_TRUE (juce::File (first + "/1.sent.wav").loadFileAsData (wav));
    // Here (0.1 + 0.4) * 48000 = 24000 frames were sent, so the size is 58 + 24000 * 8 = 192058
    // bytes. The file must have been finished properly although its track ended before the run
    // did.
    EXPECT_EQ (wav.getSize(), wavHeaderSize + 24000u * channels * 4) << "a removed track's file is complete";

    // A second run restores both ids from the saved states.
    ASSERT_EQ (runHost ({ "--plugin", BRIDGE_VST3_BUNDLE, "--tracks", "A,B", "--seconds", "0", "--lead-in", "0",
                          "--state-in", first, "--out", second },
                        config),
               0);
    const auto restored = juce::JSON::parse (juce::File (second + "/host.json"));
    ASSERT_EQ (restored.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        // The length is checked as well because two missing ids would compare as equal. The track
        // names differ from those of the first run, so the ids must come from the states and not
        // from the names.
        EXPECT_EQ (restored[i]["id"].toString().length(), 32) << i;
        EXPECT_EQ (restored[i]["id"], report[i]["id"]) << i;
    }
}
