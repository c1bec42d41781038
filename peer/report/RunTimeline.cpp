/*
 * Turns the output folders of a host run and a peer run into one Timeline on a shared time axis.
 * loadTimeline fixes the origin first, from the timing rows or else from the peer's log, because
 * every later conversion goes through the Clock built on it. Each host track becomes a lane, and a
 * StreamReader takes the track's connections in summary order, collecting gaps and arrivals before
 * it matches block ends against those arrivals. Events come from the streams plus the host's
 * script, or from the tracks' reported transport when there is no script. They are sorted once
 * complete, and the run's length is measured last.
 */
#include "RunTimeline.h"

#include "BlockLatency.h"
#include "Report.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace report
{

namespace
{
    /** One connection the peer kept a summary of. */
    struct Connection
    {
        int number = 0;
        // Path as summary.json gives it, passed to readRows unchanged: peerDir is not put in front
        // of it.
        std::string arrivals;
    };

    /** One line of the peer's event log. */
    struct PeerEvent
    {
        double seconds = 0.0; ///< monotonic clock
        int conn = 0;
        std::string event;
        juce::var line;
    };

    using PeerLog = std::map<int, std::vector<PeerEvent>>; ///< by connection, in log order

    // A missing key gives an empty string, and a number comes back as its digits, so a track's
    // numeric index can go straight into a file name.
    std::string text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString().toStdString();
    }

    double number (const juce::var& object, const char* key)
    {
        return static_cast<double> (object.getProperty (key, 0.0));
    }

    // %g keeps six significant digits and drops trailing zeros: 2.50 gives "2.5" and 120.0 gives
    // "120".
    std::string decimal (double value)
    {
        char out[32];
        std::snprintf (out, sizeof out, "%g", value);
        return out;
    }

    PeerLog readPeerLog (const std::string& path)
    {
        PeerLog log;
        std::ifstream file (path);
        std::string line;
        while (std::getline (file, line))
        {
            const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (line.data(), static_cast<int> (line.size())));
            // A line that does not parse to an object, such as one cut off in mid-write, is
            // skipped and the rest of the log still counts.
            if (! parsed.isObject())
                continue;
            // An entry without "conn" is filed under 0, so only a summary whose connection number
            // is 0 or absent will find it.
            const auto conn = static_cast<int> (parsed.getProperty ("conn", 0));
            log[conn].push_back ({ number (parsed, "t"), conn, text (parsed, "event"), parsed });
        }
        return log;
    }

    /** Run time is measured from the host's first processed block; without
        timing files, from the peer's first event. */
    std::int64_t originOf (const std::vector<std::vector<Row>>& timings, const PeerLog& log)
    {
        std::optional<std::int64_t> origin;
        // Only the first row of each track is looked at, so rows must be in time order. value_or
        // lets the first candidate compare with itself: tracks starting at 5 s and 3 s give 5,
        // then 3.
        for (const auto& timing : timings)
            if (! timing.empty())
                origin = std::min (origin.value_or (timing.front().ns), timing.front().ns);
        if (origin)
            return *origin;
        std::optional<double> first;
        for (const auto& [conn, events] : log)
            if (! events.empty())
                first = std::min (first.value_or (events.front().seconds), events.front().seconds);
        // The log counts in seconds, the origin in nanoseconds: 12.5 s becomes 12500000000. With
        // neither timings nor events the origin is 0.
        return static_cast<std::int64_t> (std::llround (first.value_or (0.0) * 1.0e9));
    }

    // Converts both units of the monotonic clock to run time. With an origin of 2000000000 ns,
    // ofNs (2500000000) and ofSeconds (2.5) both give 0.5. A moment before the origin comes out
    // negative.
    struct Clock
    {
        std::int64_t originNs = 0;

        double ofNs (std::int64_t ns) const { return static_cast<double> (ns - originNs) / 1.0e9; }
        double ofSeconds (double seconds) const { return seconds - static_cast<double> (originNs) / 1.0e9; }
    };

    /** A track's stream as the peer recorded it, laid on the host's time. */
    class StreamReader
    {
    public:
        StreamReader (TimelineLane& laneIn, const std::vector<Row>& timingIn, Clock clockIn)
            : lane (laneIn), timing (timingIn), clock (clockIn) {}

        /** Finds the connection's gaps and keeps its arrivals for the latency. */
        void read (const Connection& connection, const std::vector<PeerEvent>& events)
        {
            // Frame numbers the stream restarted at. A gap counts as marked only if the first row
            // after it begins at exactly such a frame.
            std::set<std::uint64_t> restarts;
            for (const auto& e : events)
                if (e.event == "restart")
                    restarts.insert (static_cast<std::uint64_t> (static_cast<juce::int64> (e.line.getProperty ("frame", 0))));

            for (const auto& row : readRows (connection.arrivals))
            {
                // The next row should begin where the previous one ended: after frame 960 with 480
                // frames, 1440 is expected, so a row at 1920 leaves a gap. Repeated or overlapping
                // rows leave none. `previous` outlives the call, so frames lost between two
                // connections are found too, provided connections are read in order. Nothing
                // before the very first arrival is reported.
                if (previous && row.frame > previous->frame + previous->frames)
                    addGap (*previous, row, restarts.count (row.frame) > 0);
                arrivals.push_back (row);
                previous = row;
            }
        }

        /** The latency of every block of the track that arrived over any of
            its connections, each drawn where its processBlock returned. */
        void addLatencies (const std::vector<Row>& blockEnds)
        {
            // Call only after read() has run for every connection of the track; a block whose
            // arrival has not been read yet could not be matched.
            for (const auto& block : blockLatencies (blockEnds, arrivals))
                lane.points.push_back ({ clock.ofNs (block.processedNs), block.ms });
        }

    private:
        /** When the host processed `frame`; when it has no timing row, when
            the peer received the nearest block instead. */
        double timeOf (std::uint64_t frame, const Row& fallback) const
        {
            const auto processed = blockTime (timing, frame);
            return clock.ofNs (processed.value_or (fallback.ns));
        }

        void addGap (const Row& before, const Row& after, bool marked)
        {
            // The first frame not received. In the example above it is 960 + 480 = 1440, and 1920
            // - 1440 gives 480 missing frames. The unsigned subtraction cannot wrap, because
            // read() calls this only when the later row starts beyond that point.
            const auto missing = before.frame + before.frames;
            lane.gaps.push_back ({ timeOf (missing, before), timeOf (after.frame, after), after.frame - missing, marked });
        }

        // Refers to an element of timeline.lanes, so no lane may be added while the reader lives:
        // growing the vector could move the element.
        TimelineLane& lane;
        const std::vector<Row>& timing;
        Clock clock;
        std::optional<Row> previous; ///< the last frame received, over every connection of the track
        std::vector<Row> arrivals;   ///< every frame received, over every connection of the track
    };

    /** What a connection's own messages tell: restarts, and an end that was not a removal. */
    void addStreamEvents (const std::vector<PeerEvent>& events, int lane, Clock clock, std::vector<TimelineEvent>& out)
    {
        for (const auto& e : events)
        {
            const auto at = clock.ofSeconds (e.seconds);
            if (e.event == "restart")
                out.push_back ({ at, "restart", "restart", lane });
            else if (e.event == "closed" && text (e.line, "why") != "bye removed")
                out.push_back ({ at, "closed", "closed: " + text (e.line, "why"), lane });
        }
    }

    /** The transport as a track's status messages said it. */
    struct HeardTransport
    {
        bool playing = false;
        bool looping = false;
        // Compared exactly to notice a move; the label shows the message's "seconds" instead.
        double samples = 0.0;
    };

    /** The transport as the track reported it, for a run whose host left no
        script: changes of playing and looping, a position moved while
        stopped, and a new name. A track sends no status while it streams, so
        audio resuming after a restart mark counts as playing. */
    void addHeardTransport (const std::vector<PeerEvent>& events, int lane, Clock clock, std::vector<TimelineEvent>& out)
    {
        // Empty until the first known transport, which therefore sets the baseline without making
        // an event. It starts afresh on each call, so a change that happened between two
        // connections makes no event either.
        std::optional<HeardTransport> last;
        for (const auto& e : events)
        {
            const auto at = clock.ofSeconds (e.seconds);
            const auto message = e.line.getProperty ("message", {});
            if (e.event == "status" && message.hasProperty ("name"))
                out.push_back ({ at, "rename", "rename: " + text (message, "name"), lane });
            // Adds no "play" event itself, but lets the next report be judged correctly: stopped,
            // restart, then a report of not playing yields a "stop" that would otherwise be
            // missed.
            if (e.event == "restart" && last)
                last->playing = true;

            const auto transport = message.getProperty ("transport", {});
            // Only hello and transport messages update the state; a transport whose "known" is
            // false or absent leaves the last one in place.
            if ((e.event != "hello" && e.event != "transport") || ! static_cast<bool> (transport.getProperty ("known", false)))
                continue;
            const HeardTransport now { static_cast<bool> (transport.getProperty ("playing", false)),
                                       static_cast<bool> (transport.getProperty ("looping", false)), number (transport, "samples") };
            if (last && now.playing != last->playing)
                out.push_back ({ at, now.playing ? "play" : "stop", now.playing ? "play" : "stop", lane });
            if (last && now.looping != last->looping)
                out.push_back ({ at, now.looping ? "loop" : "noloop", now.looping ? "loop" : "noloop", lane });
            // Both reports must be stopped ones, since the position moves by itself during
            // playback.
            if (last && ! now.playing && ! last->playing && now.samples != last->samples)
                out.push_back ({ at, "relocate", "relocate " + decimal (number (transport, "seconds")) + " s", lane });
            last = now;
        }
    }

    /** A connection after a track's first is the bridge coming back. */
    void addReconnect (const std::vector<PeerEvent>& events, int lane, Clock clock, std::vector<TimelineEvent>& out)
    {
        // Returns at the first "connected", so a connection adds at most one mark.
        for (const auto& e : events)
            if (e.event == "connected")
                return out.push_back ({ clock.ofSeconds (e.seconds), "reconnect", "reconnect", lane });
    }

    // For example, a loop with value 4 and end 8 reads "loop 4-8 s". Kinds without extra detail,
    // such as play, are their own label.
    std::string scriptLabel (const juce::var& action)
    {
        const auto kind = text (action, "kind");
        if (kind == "relocate")
            return "relocate " + decimal (number (action, "value")) + " s";
        if (kind == "loop")
            return "loop " + decimal (number (action, "value")) + "-" + decimal (number (action, "end")) + " s";
        if (kind == "tempo")
            return "tempo " + decimal (number (action, "value"));
        if (kind == "timesig")
            return text (action, "numerator") + "/" + text (action, "denominator");
        if (kind == "record")
            return std::string ("record ") + (static_cast<bool> (action.getProperty ("on", false)) ? "on" : "off");
        if (kind == "rename")
            return "rename: " + text (action, "name");
        if (kind == "offline")
            return "offline " + decimal (number (action, "value")) + " s";
        if (kind == "prepare")
            return "prepare " + decimal (number (action, "value")) + " Hz";
        return kind;
    }

    /** The host's script: its times are host time after the lead-in, and the
        host runs in real time from its first block. */
    void addScript (const juce::var& script, std::size_t lanes, std::vector<TimelineEvent>& out)
    {
        // An action at 2 s with a lead-in of 0.5 s lands at 2.5 s of run time. The Clock is not
        // needed, as these times already count from the host's start.
        const auto leadIn = number (script, "leadIn");
        const auto* actions = script.getProperty ("actions", {}).getArray();
        if (actions == nullptr)
            return;
        for (const auto& action : *actions)
        {
            const auto kind = text (action, "kind");
            const auto track = static_cast<int> (action.getProperty ("track", -1));
            // Only rename and remove belong to a single lane. Other kinds, and a track number
            // outside the lanes (3 when there are three), get -1 and so apply to every lane.
            const auto ofTrack = (kind == "rename" || kind == "remove") && track >= 0 && static_cast<std::size_t> (track) < lanes;
            out.push_back ({ leadIn + number (action, "at"), kind, scriptLabel (action), ofTrack ? track : -1 });
        }
    }

    // Takes the latest of the last timing rows, the latency points and the events, so a peer event
    // after the host's last block lengthens the run. Starting from 0 keeps the length from being
    // negative.
    double lastMoment (const Timeline& timeline, const std::vector<std::vector<Row>>& timings, Clock clock)
    {
        double end = 0.0;
        for (const auto& timing : timings)
            if (! timing.empty())
                end = std::max (end, clock.ofNs (timing.back().ns));
        for (const auto& lane : timeline.lanes)
            for (const auto& point : lane.points)
                end = std::max (end, point.seconds);
        for (const auto& event : timeline.events)
            end = std::max (end, event.seconds);
        return end;
    }
} // namespace

Timeline loadTimeline (const std::string& hostDir, const std::string& peerDir, std::string& error)
{
    const auto host = juce::JSON::parse (juce::File (hostDir + "/host.json"));
    const auto peer = juce::JSON::parse (juce::File (peerDir + "/summary.json"));
    if (! host.isArray() || ! peer.isArray())
    {
        error = ! host.isArray() ? "cannot read " + hostDir + "/host.json" : "cannot read " + peerDir + "/summary.json";
        return {};
    }

    const auto scriptFile = juce::File (hostDir + "/script.json");
    // A void value, from an absent or unparsable script, fails isObject() below and switches to
    // the transport the tracks reported.
    const auto script = scriptFile.existsAsFile() ? juce::JSON::parse (scriptFile) : juce::var();
    const auto log = readPeerLog (peerDir + "/events.jsonl");

    std::vector<std::vector<Row>> timings;
    // Every track adds an entry, even one without rows, so timings[i] stays the timing of host
    // track i.
    for (const auto& track : *host.getArray())
        timings.push_back (readRows (hostDir + "/" + text (track, "index") + ".timing.csv"));
    const Clock clock { originOf (timings, log) };

    Timeline timeline;
    for (std::size_t i = 0; i < timings.size(); ++i)
    {
        const auto& track = (*host.getArray())[static_cast<int> (i)];
        const auto lane = static_cast<int> (i);
        timeline.lanes.push_back ({ text (track, "name"), {}, {} });
        StreamReader stream (timeline.lanes.back(), timings[i], clock);

        bool first = true;
        for (const auto& summary : *peer.getArray())
        {
            // Without the check for an empty id, a track lacking one would match every summary
            // that lacks one too.
            if (text (track, "id").empty() || text (summary, "id") != text (track, "id"))
                continue;
            const auto conn = static_cast<int> (summary.getProperty ("conn", 0));
            const auto found = log.find (conn);
            // The conditional yields a temporary in both cases, copying the log's events when
            // found; the reference keeps it alive for this pass.
            const auto& events = found != log.end() ? found->second : std::vector<PeerEvent> {};
            stream.read ({ conn, text (summary, "arrivals") }, events);
            addStreamEvents (events, lane, clock, timeline.events);
            if (! script.isObject())
                addHeardTransport (events, lane, clock, timeline.events);
            // exchange returns true for the first matching summary and false afterwards, so the
            // mark starts with the second connection. Summaries of other tracks were skipped above
            // and do not count.
            if (! std::exchange (first, false))
                addReconnect (events, lane, clock, timeline.events);
        }
        // Comes after the loop because a block may have arrived over any of the connections.
        stream.addLatencies (readRows (hostDir + "/" + text (track, "index") + ".ends.csv"));
    }

    if (script.isObject())
        addScript (script, timeline.lanes.size(), timeline.events);
    // Stable, so events at the same moment keep the order they were added in: streams lane by
    // lane, then the script.
    std::stable_sort (timeline.events.begin(), timeline.events.end(),
                      [] (const TimelineEvent& a, const TimelineEvent& b) { return a.seconds < b.seconds; });
    timeline.seconds = lastMoment (timeline, timings, clock);
    return timeline;
}

} // namespace report
