#include "proto/Jumps.h"

#include <cmath>

namespace bridge::proto
{

bool jumps (const Host& a, std::uint64_t frameA, const Host& b, std::uint64_t frameB, double rate, double bpm) noexcept
{
    const auto elapsed = static_cast<double> (frameB) - static_cast<double> (frameA);
    const auto common = static_cast<std::uint16_t> (a.flags & b.flags);

    if ((common & Host::hasSamples) != 0)
    {
        // Taken modulo 2^64, so that positions outside the usual range cannot overflow.
        const auto moved = static_cast<std::int64_t> (static_cast<std::uint64_t> (b.samples) - static_cast<std::uint64_t> (a.samples));
        return std::abs (static_cast<double> (moved) - elapsed) > 1.0;
    }

    const auto step = 1.0 / rate;
    const auto elapsedSeconds = elapsed / rate;

    if ((common & Host::hasSeconds) != 0)
        return std::abs (b.seconds - a.seconds - elapsedSeconds) > 1.5 * step;

    const auto tempo = b.has (Host::hasBpm) ? b.bpm : bpm;

    if ((common & Host::hasPpq) != 0 && tempo > 0.0)
        return std::abs (b.ppq - a.ppq - elapsedSeconds * tempo / 60.0) > 1.5 * step * tempo / 60.0;

    return true;
}

} // namespace bridge::proto
