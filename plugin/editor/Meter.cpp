#include "editor/Meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bridge
{

namespace
{
    constexpr float floorDb = -60.0f;

    /** Seventy-five float subtractions of the fall from full scale leave a
        few ten-millionths instead of 0, which the window would still draw as
        a sliver of meter for one more refresh. A fallen value this small
        (a thousandth of a decibel above the floor) is that residue, not sound. */
    constexpr float fallResidue = 1.0e-5f;

    float fallen (float value) noexcept
    {
        const auto lower = value - meterFall;
        return lower < fallResidue ? 0.0f : lower;
    }
} // namespace

float meterTarget (float magnitude) noexcept
{
    if (! (magnitude > 0.0f))
        return 0.0f;

    const auto decibels = std::max (20.0f * std::log10 (magnitude), floorDb);
    return std::clamp ((decibels - floorDb) / -floorDb, 0.0f, 1.0f);
}

bool approximatelySame (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

void Meter::update (float magnitude) noexcept
{
    const auto oldPeak = peak;
    level = std::max (fallen (level), meterTarget (magnitude));

    if (level >= oldPeak)
    {
        peak = level;
        hold = 0;
        return;
    }

    if (hold++ >= meterHoldTicks)
        peak = std::max (fallen (oldPeak), level);
}

} // namespace bridge
