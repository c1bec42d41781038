#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report
{

/** A moment worth a mark: what the host's script did, or what a track's
    stream said (a restart, a reconnection, a rename heard by the peer). */
struct TimelineEvent
{
    double seconds = 0.0;  ///< run time
    std::string kind;      ///< play, stop, relocate, loop, rename, restart, reconnect, ...
    std::string label;     ///< the short text drawn beside the mark
    int lane = -1;         ///< the track it belongs to; -1 for every track
};

/** Frames of a track that the host processed and the peer never received. */
struct TimelineGap
{
    double from = 0.0;     ///< run time of the first missing frame
    double to = 0.0;       ///< run time of the frame the stream went on with
    std::uint64_t frames = 0;
    bool marked = false;   ///< the stream announced it with a restart mark
};

/** One block whose last sample arrived: when the host's processBlock of it
    returned, and how long after that a frame holding its last sample first
    reached the peer. */
struct LatencyPoint
{
    double seconds = 0.0;
    double ms = 0.0;
};

struct TimelineLane
{
    std::string name;
    std::vector<LatencyPoint> points; ///< every block that arrived, in frame order
    std::vector<TimelineGap> gaps;
};

/** A run on one time axis: zero is the host's first processed block, and
    the host's and the peer's monotonic clocks are the same clock. */
struct Timeline
{
    double seconds = 0.0; ///< the run's length
    std::vector<TimelineLane> lanes;
    std::vector<TimelineEvent> events;
};

/** Reads a run from the host's folder (host.json, <i>.timing.csv,
    <i>.ends.csv and, when the host wrote it, script.json) and the peer's
    (summary.json, events.jsonl, the arrival files). `error` is set when
    host.json or summary.json cannot be read. */
Timeline loadTimeline (const std::string& hostDir, const std::string& peerDir, std::string& error);

} // namespace report
