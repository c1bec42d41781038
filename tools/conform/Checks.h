#pragma once

#include "net/DiscoveryLookup.h"

#include <string>
#include <vector>

namespace conform
{

/** How the kit plays its bridges. */
struct Options
{
    int bridges = 8;            ///< bridges at once in the many-bridges check
    double streamSeconds = 3.0; ///< how long one bridge streams at full rate
    double quietSeconds = 6.0;  ///< how long one bridge stays silent, watching for keep-alives
    std::string audioFile;      ///< a WAV file to stream as a track, when given
    std::vector<std::string> only; ///< the ids of the checks to run; every check when empty
};

/** Something seen that is good practice but that no Bridge relies on: it is
    reported, and never turns a check into a failure. */
struct Note
{
    std::string name;
    std::string evidence;
};

/** One requirement on the application, checked. */
struct CheckResult
{
    std::string name;
    bool passed = false;
    std::string evidence; ///< what was seen, in plain words
    std::vector<Note> notes;
};

/** The short names --check takes, in the order the checks run. */
std::vector<std::string> checkIds();

/** Plays bridges against the application that `app` describes and checks,
    one by one, what every bridge relies on it to do: the handshake and its
    refusals, the Welcome and Controls, keep-alives, reading at full rate,
    Hellos at the limits, audio restarts, gaps and jumps, what the next bridge
    meets after one said Bye, and many bridges at once. A verdict rests only
    on what a Bridge relies on; good practice beyond it comes as notes. Runs
    the checks `options.only` names, or all. */
std::vector<CheckResult> runChecks (const bridge::proto::Discovery& app, const Options& options);

} // namespace conform
