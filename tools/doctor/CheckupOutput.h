#pragma once

#include "Checkup.h"

#include <string>

namespace doctor
{

/** One line per step (✔ or ✘, the time, what was found), then the verdict
    and what to do. Control characters from the files read are escaped, so
    nothing in them can drive the terminal. */
std::string asText (const Checkup& checkup);

/** The same as one JSON object: discoveryFile, steps (step, ok, ms, detail),
    healthy, verdict, advice. */
std::string asJson (const Checkup& checkup);

} // namespace doctor
