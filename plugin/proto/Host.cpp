/*
 * Stores and loads the timeline values of a Host at fixed byte offsets, which must stay the same
 * in both functions.
 */
#include "proto/Host.h"

#include "proto/LittleEndian.h"

#include <cmath>

namespace bridge::proto
{

void storeTimeline (std::uint8_t* at, const Host& host) noexcept
{
    le::store (at, host.samples);
    le::storeDouble (at + 8, host.seconds);
    le::storeDouble (at + 16, host.ppq);
    le::storeDouble (at + 24, host.bpm);
    le::storeDouble (at + 32, host.loopStart);
    le::storeDouble (at + 40, host.loopEnd);
    // Six 8-byte values fill bytes 0 to 47, so these two 16-bit numbers end the layout at 52.
    le::store (at + 48, host.timeSigNumerator);
    le::store (at + 50, host.timeSigDenominator);
}

// Leaves host.flags untouched and checks no value.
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
