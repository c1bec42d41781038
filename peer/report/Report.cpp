/*
 * Compares what a host sent with what the peer received, track by track, and renders the result as
 * a text table or as JSON. buildReport() reads both sides' JSON lists and pairs a host track with
 * the peer's connections that carry the same id. compareConnection() adds up each such
 * connection's counts, checks its samples against the sent WAV and collects its arrival rows.
 * Those rows, set against the host's block end times, give the latencies that quantile()
 * condenses. formatTable() and toJson() only format the finished TrackReports.
 */
#include "Report.h"

#include "BlockLatency.h"
#include "WavFile.h"

#include "proto/JsonWriter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fstream>
#include <map>
#include <sstream>

namespace report
{

namespace
{
    // A file that is absent or does not parse gives a void value, which buildReport() detects with
    // isArray().
    juce::var readJson (const std::string& path)
    {
        return juce::JSON::parse (juce::File (path));
    }

    // A key that is absent gives an empty string, which callers take as "not there".
    std::string text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString().toStdString();
    }

    // Goes through int64 because a var holds no unsigned type; an absent key counts as 0.
    std::uint64_t count (const juce::var& object, const char* key)
    {
        return static_cast<std::uint64_t> (static_cast<juce::int64> (object.getProperty (key, 0)));
    }

    /** Adds a connection's counts and its comparison with what was sent to
        `track`, and its arrival rows to `arrivals`. */
    void compareConnection (TrackReport& track, const juce::var& connection, const WavFile* sent, std::vector<Row>& arrivals)
    {
        ++track.connections;
        track.receivedFrames += count (connection, "frames");
        track.restarts += count (connection, "restarts");
        track.gaps += count (connection, "gaps");
        track.unmarkedGaps += count (connection, "unmarkedGaps");
        track.overlaps += count (connection, "overlaps");
        track.sequenceErrors += count (connection, "sequenceErrors");

        // The counts above are added even for a connection without an arrivals file; only the
        // sample comparison and the latency rows are skipped.
        const auto arrivalsPath = text (connection, "arrivals");
        if (arrivalsPath.empty())
            return;
        const auto rows = readRows (arrivalsPath);
        // Collected before the WAV files are looked at, so latency can be measured even when the
        // samples cannot be compared.
        arrivals.insert (arrivals.end(), rows.begin(), rows.end());
        const auto received = readFloatWav (text (connection, "wav"));
        const auto base = count (connection, "baseFrame");

        for (const auto& a : rows)
        {
            // With nothing to compare against, the row's frames count as mismatched but not as
            // compared. A row before `base` is ruled out here because `f - base` below is unsigned
            // and would wrap.
            if (sent == nullptr || ! received || received->channels != sent->channels || a.frame < base)
            {
                track.mismatchedFrames += a.frames;
                continue;
            }
            const auto c = sent->channels;
            for (std::uint64_t f = a.frame; f < a.frame + a.frames; ++f)
            {
                ++track.comparedFrames;
                // The sent file is indexed by the stream's frame number, the received one from
                // `base`: with a base of 1000, frame 1200 is sent frame 1200 and received frame
                // 200. A frame past the end of either file is a mismatch.
                const bool inBoth = f < sent->frames() && f - base < received->frames();
                // Compares the bits of all channels, not the float values: 0.0 and -0.0 differ,
                // and a NaN equals an identical NaN.
                const bool equal = inBoth && std::memcmp (&sent->samples[f * c], &received->samples[(f - base) * c], 4u * c) == 0;
                if (! equal)
                    ++track.mismatchedFrames;
            }
        }
    }
} // namespace

// Lines are `frame,frames,ns`. The first line is dropped unread as the heading, lines that do not
// give three numbers are skipped, and a file that cannot be opened gives no rows.
std::vector<Row> readRows (const std::string& path)
{
    std::vector<Row> rows;
    std::ifstream file (path);
    std::string line;
    std::getline (file, line);
    while (std::getline (file, line))
    {
        unsigned long long frame = 0;
        unsigned frames = 0;
        long long ns = 0;
        if (std::sscanf (line.c_str(), "%llu,%u,%lld", &frame, &frames, &ns) == 3)
            rows.push_back ({ frame, frames, ns });
    }
    return rows;
}

// `timing` must be sorted by frame. The search finds the first row that starts after `frame` and
// steps back one: with 512-frame rows at 0 and 512, frame 700 gives the row at 512, while frame
// 1024 lies past its end and gives nothing.
std::optional<std::int64_t> blockTime (const std::vector<Row>& timing, std::uint64_t frame)
{
    auto it = std::upper_bound (timing.begin(), timing.end(), frame, [] (std::uint64_t f, const Row& r) { return f < r.frame; });
    if (it == timing.begin())
        return std::nullopt;
    --it;
    if (frame >= it->frame + it->frames)
        return std::nullopt;
    return it->ns;
}

// Nearest rank, without interpolation: of 10 values, 0.50 takes the 5th smallest and 0.99 the
// 10th. Sorts the caller's vector in place; -1 stands for no values.
double quantile (std::vector<double>& values, double q)
{
    if (values.empty())
        return -1.0;
    std::sort (values.begin(), values.end());
    const auto index = static_cast<std::size_t> (std::ceil (q * static_cast<double> (values.size()))) ;
    return values[std::min (values.size() - 1, index == 0 ? 0 : index - 1)];
}

std::vector<TrackReport> buildReport (const std::string& hostDir, const std::string& peerDir, std::string& error)
{
    const auto host = readJson (hostDir + "/host.json");
    const auto peer = readJson (peerDir + "/summary.json");
    if (! host.isArray() || ! peer.isArray())
    {
        // When neither file can be used, the host's is the one named.
        error = ! host.isArray() ? "cannot read " + hostDir + "/host.json" : "cannot read " + peerDir + "/summary.json";
        return {};
    }

    std::vector<TrackReport> tracks;
    for (const auto& t : *host.getArray())
    {
        TrackReport track;
        track.name = text (t, "name");
        track.id = text (t, "id");
        track.playedFrames = count (t, "playedFrames");

        // The host's index, not the track's name or id, picks its files in `hostDir`.
        const auto index = std::to_string (count (t, "index"));
        const auto sent = readFloatWav (hostDir + "/" + index + ".sent.wav");
        std::vector<Row> arrivals;
        for (const auto& connection : *peer.getArray())
            if (! track.id.empty() && text (connection, "id") == track.id)
                compareConnection (track, connection, sent ? &*sent : nullptr, arrivals);

        // Needs at least one compared frame, so a track of which nothing arrived is not called
        // exact. Only frames that arrived are judged: one lost on the way shows in the gap counts
        // instead.
        track.bitExact = track.comparedFrames > 0 && track.mismatchedFrames == 0;
        auto latencies = millisecondsOf (blockLatencies (readRows (hostDir + "/" + index + ".ends.csv"), arrivals));
        // Tells a real quantile from the -1 that stands for no samples.
        track.latencySamples = latencies.size();
        track.latencyP50Ms = quantile (latencies, 0.50);
        track.latencyP99Ms = quantile (latencies, 0.99);
        tracks.push_back (track);
    }
    return tracks;
}

// The "lost" column holds `unmarkedGaps`, which counts jumps rather than the frames missing in
// them. A track without latency samples shows -1.0/-1.0.
std::string formatTable (const std::vector<TrackReport>& tracks)
{
    std::ostringstream out;
    char line[512];
    std::snprintf (line, sizeof line, "%-20s %12s %12s %5s %8s %8s %9s %10s %10s\n", "track", "sent", "received", "conn",
                   "restarts", "gaps", "lost", "bit-exact", "p50/p99 ms");
    out << line;
    for (const auto& t : tracks)
    {
        char latency[64];
        std::snprintf (latency, sizeof latency, "%.1f/%.1f", t.latencyP50Ms, t.latencyP99Ms);
        // The precision cuts long names to 20 bytes, which keeps the columns aligned.
        std::snprintf (line, sizeof line, "%-20.20s %12llu %12llu %5llu %8llu %8llu %9llu %10s %10s\n", t.name.c_str(),
                       static_cast<unsigned long long> (t.playedFrames), static_cast<unsigned long long> (t.receivedFrames),
                       static_cast<unsigned long long> (t.connections), static_cast<unsigned long long> (t.restarts),
                       static_cast<unsigned long long> (t.gaps), static_cast<unsigned long long> (t.unmarkedGaps),
                       t.bitExact ? "yes" : "NO", latency);
        out << line;
    }
    return out.str();
}

// Carries what the table leaves out as well: the id, the overlaps, the sequence errors and the
// numbers behind `bitExact` and the quantiles.
std::string toJson (const std::vector<TrackReport>& tracks)
{
    std::string out;
    bridge::proto::json::Array array (out);
    for (const auto& t : tracks)
    {
        bridge::proto::json::Object (array.next())
            .str ("name", t.name)
            .str ("id", t.id)
            .count ("playedFrames", t.playedFrames)
            .count ("receivedFrames", t.receivedFrames)
            .count ("connections", t.connections)
            .count ("restarts", t.restarts)
            .count ("gaps", t.gaps)
            .count ("unmarkedGaps", t.unmarkedGaps)
            .count ("overlaps", t.overlaps)
            .count ("sequenceErrors", t.sequenceErrors)
            .count ("comparedFrames", t.comparedFrames)
            .count ("mismatchedFrames", t.mismatchedFrames)
            .boolean ("bitExact", t.bitExact)
            .num ("latencyP50Ms", t.latencyP50Ms)
            .num ("latencyP99Ms", t.latencyP99Ms)
            .count ("latencySamples", t.latencySamples)
            .end();
    }
    // The array writes into `out`, so it has to be ended before the string is returned.
    array.end();
    return out;
}

} // namespace report
