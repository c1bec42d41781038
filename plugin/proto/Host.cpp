#include "proto/Host.h"

#include "proto/LittleEndian.h"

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

void storeTimeline (std::uint8_t* at, const Host& host) noexcept
{
    le::store (at, host.samples);
    le::storeDouble (at + 8, host.seconds);
    le::storeDouble (at + 16, host.ppq);
    le::storeDouble (at + 24, host.bpm);
    le::storeDouble (at + 32, host.loopStart);
    le::storeDouble (at + 40, host.loopEnd);
    le::store (at + 48, host.timeSigNumerator);
    le::store (at + 50, host.timeSigDenominator);
}

void loadTimeline (const std::uint8_t* at, Host& host) noexcept
{
    host.samples = le::load<std::int64_t> (at);
    host.seconds = le::loadDouble (at + 8);
    host.ppq = le::loadDouble (at + 16);
    host.bpm = le::loadDouble (at + 24);
    host.loopStart = le::loadDouble (at + 32);
    host.loopEnd = le::loadDouble (at + 40);
    host.timeSigNumerator = le::load<std::uint16_t> (at + 48);
    host.timeSigDenominator = le::load<std::uint16_t> (at + 50);
}

} // namespace bridge::proto
