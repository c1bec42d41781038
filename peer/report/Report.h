#pragma once

#include <cstdint>
#include <optional>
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
    /// Latency of every block whose last sample arrived: from the end of its
    /// processBlock to the first arrival of a frame holding that sample.
    /// -1 when no block arrived.
    double latencyP50Ms = -1.0;
    double latencyP99Ms = -1.0;
    std::uint64_t latencySamples = 0; ///< the blocks timed
};

/** One row of a host's timing or ends file or of a peer's arrivals file:
    the first frame of a block or an audio frame, its length, and the
    monotonic nanoseconds when its processBlock began or returned, or when
    it arrived. */
struct Row
{
    std::uint64_t frame = 0;
    std::uint32_t frames = 0;
    std::int64_t ns = 0;
};

/** The "frame,frames,ns" rows after a header line; none when it cannot be read. */
std::vector<Row> readRows (const std::string& path);

/** When the host processed the block holding `frame`, from its timing rows
    in frame order; nothing when no row holds it. */
std::optional<std::int64_t> blockTime (const std::vector<Row>& timing, std::uint64_t frame);

/** Compares the host's output folder (host.json, <i>.sent.wav, <i>.ends.csv)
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
