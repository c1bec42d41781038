#include "StatusLine.h"

#include "TerminalText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace peer
{

namespace
{
    constexpr double silenceDb = -120.0;          // shown for a line with no sound at all
    constexpr std::size_t trackNameColumns = 24;  // the track's column, cut or padded
} // namespace

void StatusLine::hear (const std::vector<float>& samples) noexcept
{
    for (const float sample : samples)
        peak = std::max (peak, std::fabs (sample));
    heardSinceLine = true;
}

std::string StatusLine::take (int number, const std::string& trackName, const char* state, std::uint64_t frames)
{
    const auto level = peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (peak)) : silenceDb;
    char numberText[16];
    std::snprintf (numberText, sizeof numberText, "#%-3d ", number);
    char rest[128];
    std::snprintf (rest, sizeof rest, " %-10s %7.1f dBFS %12llu frames%s", state, level,
                   static_cast<unsigned long long> (frames), heardSinceLine ? "" : " (idle)");
    peak = 0.0f;
    heardSinceLine = false;
    return numberText + fitted (trackName.empty() ? "-" : printable (trackName), trackNameColumns) + rest;
}

} // namespace peer
