#pragma once

#include "StreamCheck.h"

#include <cstdint>
#include <string>

namespace peer
{

/** What the end of a run reports about a connection that sent a Hello. It
    outlives the connection, whose socket, buffers and files are released as
    soon as it ends. */
struct ConnectionSummary
{
    int number = 0;
    std::string name;
    std::string id;
    StreamStats stats;
    std::string wavPath;
    std::uint64_t wavBase = 0;
    std::string arrivalsPath;
    std::string closeReason;
};

/** The connection's object in summary.json. */
std::string summaryJson (const ConnectionSummary& summary);

/** The heading of the table printed at the end. */
std::string summaryTableHeading();

/** The connection's row of that table, names made safe for a terminal. */
std::string summaryTableRow (const ConnectionSummary& summary);

} // namespace peer
