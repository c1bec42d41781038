// bridge-e2e-report, run as a real process over a hand-made run of one track
// whose frames each hold two blocks and one of whose frames was lost: the
// table's JSON and the picture must both time every block that arrived, the
// older block of a frame as long as it waited, and neither the lost ones.

#include "CommandRun.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t originNs = 1'000'000'000'000;
constexpr int block = 128;
constexpr int blocks = 100;
constexpr int lostFrame = 10; // the frame holding blocks 20 and 21

/** Block k's processBlock runs from 10k ms to 10k + 1 ms after the origin. */
std::int64_t startOf (int k) { return originNs + k * 10 * ms; }
std::int64_t endOf (int k) { return startOf (k) + ms; }

/** Frame j holds blocks 2j and 2j + 1 and arrives 1 ms after the second
    returned: the newer block waited 1 ms, the older one 11 ms. */
std::int64_t arrivalOf (int j) { return endOf (2 * j + 1) + ms; }

struct HandMadeRun
{
    HandMadeRun()
    {
        root = fs::temp_directory_path() / ("report-latency-" + std::to_string (::getpid()));
        fs::remove_all (root);
        fs::create_directories (root / "host");
        fs::create_directories (root / "peer");

        write ("host/host.json", R"([{"index":0,"name":"Kick","id":"k","playedFrames":12800}])");
        std::string starts = "frame,frames,ns\n", ends = starts, arrivals = starts;
        for (int k = 0; k < blocks; ++k)
        {
            const auto frame = std::to_string (k * block) + "," + std::to_string (block) + ",";
            starts += frame + std::to_string (startOf (k)) + "\n";
            ends += frame + std::to_string (endOf (k)) + "\n";
        }
        for (int j = 0; j < blocks / 2; ++j)
            if (j != lostFrame)
                arrivals += std::to_string (2 * j * block) + "," + std::to_string (2 * block) + "," + std::to_string (arrivalOf (j)) + "\n";
        write ("host/0.timing.csv", starts);
        write ("host/0.ends.csv", ends);
        write ("peer/1.arrivals.csv", arrivals);
        write ("peer/summary.json", R"([{"conn":1,"id":"k","unmarkedGaps":1,"arrivals":")" + (root / "peer/1.arrivals.csv").string() + "\"}]");
    }

    ~HandMadeRun() { fs::remove_all (root); }

    void write (const std::string& name, const std::string& text) const { std::ofstream (root / name, std::ios::binary) << text; }

    std::string read (const std::string& name) const
    {
        std::ifstream file (root / name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path root;
};
} // namespace

TEST (ReportLatency, TheTableAndThePictureTimeEveryBlockThatArrived)
{
    const HandMadeRun run;
    const auto result = runCommand (BRIDGE_E2E_REPORT_PATH, { (run.root / "host").string(), (run.root / "peer").string(), "--json",
                                                              (run.root / "report.json").string(), "--svg", (run.root / "run.svg").string() });
    ASSERT_EQ (result.status, 0) << result.err;

    // 49 frames arrived: 49 newer blocks at 1 ms and 49 older ones at 11 ms.
    const auto report = juce::JSON::parse (juce::String (run.read ("report.json")));
    ASSERT_TRUE (report.isArray());
    ASSERT_EQ (report.size(), 1);
    const auto& track = report[0];
    EXPECT_EQ (static_cast<juce::int64> (track["latencySamples"]), 98);
    EXPECT_EQ (static_cast<double> (track["latencyP50Ms"]), 1.0);
    EXPECT_EQ (static_cast<double> (track["latencyP99Ms"]), 11.0);
    EXPECT_EQ (static_cast<juce::int64> (track["unmarkedGaps"]), 1) << "the lost frame's blocks count as lost";
    EXPECT_NE (result.out.find ("1.0/11.0"), std::string::npos) << result.out;

    const auto svg = run.read ("run.svg");
    EXPECT_NE (svg.find ("Latency over every track: 98 blocks"), std::string::npos);
    EXPECT_NE (svg.find ("p50 1 / p99 11 ms"), std::string::npos) << "the lane quotes the table's figures";
    EXPECT_NE (svg.find (">p99 11 ms<"), std::string::npos) << "so does the histogram";
}
