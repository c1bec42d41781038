#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report
{

/** One track, as the host played it and the peer received it. */
struct TrackReport
{
    std::string name;
    std::string id;
    std::uint64_t playedFrames = 0;   ///< frames the host passed through while playing
    std::uint64_t receivedFrames = 0; ///< frames the peer received, every connection
    std::uint64_t connections = 0;
    std::uint64_t restarts = 0;
    std::uint64_t gaps = 0;           ///< restart-marked jumps
    std::uint64_t unmarkedGaps = 0;   ///< lost audio
    std::uint64_t overlaps = 0;
    std::uint64_t sequenceErrors = 0;
    std::uint64_t comparedFrames = 0;
    std::uint64_t mismatchedFrames = 0;
    bool bitExact = false;            ///< every received frame equals what the host played at that index
    double latencyP50Ms = -1.0;
    double latencyP99Ms = -1.0;
    std::uint64_t latencySamples = 0;
};

/** Compares the host's output folder (host.json, <i>.sent.wav, <i>.timing.csv)
    with the peer's (summary.json, its WAV and arrival files). `error` is set
    when a folder cannot be read. */
std::vector<TrackReport> buildReport (const std::string& hostDir, const std::string& peerDir, std::string& error);

/** The table printed at the end of the demo. */
std::string formatTable (const std::vector<TrackReport>& tracks);

/** The same as JSON, for tests. */
std::string toJson (const std::vector<TrackReport>& tracks);

/** The q-quantile (0..1) of `values` (sorted in place), or -1 when empty. */
double quantile (std::vector<double>& values, double q);

} // namespace report
