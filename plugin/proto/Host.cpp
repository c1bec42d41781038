#include "proto/Host.h"

#include <cmath>

namespace bridge::proto
{

Host Host::sanitised() const noexcept
{
    Host out;
    out.flags = static_cast<std::uint16_t> (flags & wireFlags & ~(hasSamples | hasSeconds | hasPpq | hasBpm | hasLoop | hasTimeSig));

    const auto keep = [&out] (std::uint16_t flag) { out.flags = static_cast<std::uint16_t> (out.flags | flag); };

    if (has (hasSamples) && samples >= -maxSamples && samples <= maxSamples)
    {
        keep (hasSamples);
        out.samples = samples;
    }
    if (has (hasSeconds) && std::isfinite (seconds))
    {
        keep (hasSeconds);
        out.seconds = seconds;
    }
    if (has (hasPpq) && std::isfinite (ppq))
    {
        keep (hasPpq);
        out.ppq = ppq;
    }
    if (has (hasBpm) && std::isfinite (bpm) && bpm > 0.0)
    {
        keep (hasBpm);
        out.bpm = bpm;
    }
    if (has (hasLoop) && std::isfinite (loopStart) && std::isfinite (loopEnd))
    {
        keep (hasLoop);
        out.loopStart = loopStart;
        out.loopEnd = loopEnd;
    }
    if (has (hasTimeSig) && timeSigNumerator != 0 && timeSigDenominator != 0)
    {
        keep (hasTimeSig);
        out.timeSigNumerator = timeSigNumerator;
        out.timeSigDenominator = timeSigDenominator;
    }

    return out;
}

} // namespace bridge::proto
