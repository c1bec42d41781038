#pragma once

#include "RunTimeline.h"

#include <string>

namespace report
{

/** The run as an SVG picture, 1200 px wide: a lane per track with the
    latency of every block that arrived (from the end of its processBlock to
    the first arrival of a frame holding its last sample) over run time (at
    most one vertical stroke per pixel column, so long runs of many tracks
    stay small), the host's transport actions as dashed lines over every
    lane, a track's own stream events as marks in its lane, gaps in red, and
    a histogram of the latency over every track below. */
std::string drawRunPicture (const Timeline& timeline);

} // namespace report
