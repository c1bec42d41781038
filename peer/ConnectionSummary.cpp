#include "ConnectionSummary.h"

#include "TerminalText.h"

#include "proto/JsonWriter.h"

#include <cstdio>

namespace peer
{

using namespace bridge::proto;

std::string summaryJson (const ConnectionSummary& summary)
{
    const auto& s = summary.stats;
    std::string row = "{";
    bool first = true;
    const auto number64 = [&] (const char* key, std::uint64_t value) {
        json::key (row, first, key);
        json::integer (row, static_cast<std::int64_t> (value));
    };
    json::key (row, first, "conn");
    json::integer (row, summary.number);
    json::key (row, first, "name");
    json::str (row, summary.name);
    json::key (row, first, "id");
    json::str (row, summary.id);
    number64 ("audioMessages", s.audioMessages);
    number64 ("frames", s.frames);
    json::key (row, first, "firstFrame");
    if (s.firstFrame)
        json::integer (row, static_cast<std::int64_t> (*s.firstFrame));
    else
        json::null (row);
    number64 ("restarts", s.restarts);
    number64 ("gaps", s.gaps);
    number64 ("gapFrames", s.gapFrames);
    number64 ("unmarkedGaps", s.unmarkedGaps);
    number64 ("overlaps", s.overlaps);
    number64 ("sequenceErrors", s.sequenceErrors);
    number64 ("statusMessages", s.statusMessages);
    number64 ("statusOrderErrors", s.statusOrderErrors);
    number64 ("statusSpacingErrors", s.statusSpacingErrors);
    json::key (row, first, "wav");
    json::str (row, summary.wavPath);
    json::key (row, first, "baseFrame");
    json::integer (row, static_cast<std::int64_t> (summary.wavBase));
    json::key (row, first, "arrivals");
    json::str (row, summary.arrivalsPath);
    json::key (row, first, "closed");
    json::str (row, summary.closeReason);
    row += "}";
    return row;
}

std::string summaryTableHeading()
{
    return "conn  track                     frames        msgs  restarts  gaps  unmarked  overlaps  seq-err  status  order-err  spacing-err  closed\n";
}

std::string summaryTableRow (const ConnectionSummary& summary)
{
    const auto& s = summary.stats;
    char counts[256];
    std::snprintf (counts, sizeof counts, "%10llu %10llu %9llu %5llu %9llu %9llu %8llu %7llu %10llu %12llu",
                   static_cast<unsigned long long> (s.frames), static_cast<unsigned long long> (s.audioMessages),
                   static_cast<unsigned long long> (s.restarts), static_cast<unsigned long long> (s.gaps),
                   static_cast<unsigned long long> (s.unmarkedGaps), static_cast<unsigned long long> (s.overlaps),
                   static_cast<unsigned long long> (s.sequenceErrors), static_cast<unsigned long long> (s.statusMessages),
                   static_cast<unsigned long long> (s.statusOrderErrors), static_cast<unsigned long long> (s.statusSpacingErrors));
    char number[16];
    std::snprintf (number, sizeof number, "%-5d ", summary.number);
    return number + fitted (printable (summary.name), 24) + " " + counts + "  " + printable (summary.closeReason) + "\n";
}

} // namespace peer
