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
    std::string row;
    json::Object object (row);
    object.integer ("conn", summary.number).str ("name", summary.name).str ("id", summary.id);
    object.count ("audioMessages", s.audioMessages).count ("frames", s.frames);
    if (s.firstFrame)
        object.count ("firstFrame", *s.firstFrame);
    else
        object.null ("firstFrame");
    object.count ("restarts", s.restarts)
        .count ("gaps", s.gaps)
        .count ("gapFrames", s.gapFrames)
        .count ("unmarkedGaps", s.unmarkedGaps)
        .count ("overlaps", s.overlaps)
        .count ("sequenceErrors", s.sequenceErrors)
        .count ("statusMessages", s.statusMessages)
        .count ("statusOrderErrors", s.statusOrderErrors)
        .count ("statusSpacingErrors", s.statusSpacingErrors);
    object.str ("wav", summary.wavPath).count ("baseFrame", summary.wavBase);
    object.str ("arrivals", summary.arrivalsPath).str ("closed", summary.closeReason);
    object.end();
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
