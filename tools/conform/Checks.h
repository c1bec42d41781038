#pragma once

#include "link/Discovery.h"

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
};

/** One requirement on the application, checked. */
struct CheckResult
{
    std::string name;
    bool passed = false;
    std::string evidence; ///< what was seen, in plain words
};

/** Plays bridges against the application that `app` describes and checks,
    one by one, what every bridge relies on it to do: the handshake and its
    refusals, the Welcome and Controls, keep-alives, reading at full rate,
    Hellos at the limits, audio restarts, gaps and jumps, a bridge's Bye and
    many bridges at once. */
std::vector<CheckResult> runChecks (const bridge::proto::Discovery& app, const Options& options);

} // namespace conform
