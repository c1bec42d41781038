/*
 * Turns the host's play head position into one Host value per call, starting from defaults and
 * keeping no state between calls. Optional values are copied only when present, each with its
 * flag, so a reader can tell a real zero from a missing value.
 */
#include "processor/PlayHead.h"

#include <algorithm>

namespace bridge
{

namespace
{
using proto::Host;

// Clamped before narrowing, since a plain cast would turn 65536 into 0 and -1 into 65535.
std::uint16_t clampedTo16Bits (int value) noexcept
{
    return static_cast<std::uint16_t> (std::clamp (value, 0, 65535));
}

void fillFrom (Host& host, const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    // Adds to the flags instead of assigning them, so an offline flag set before this call
    // survives.
    const auto set = [&host] (std::uint16_t flag) { host.flags = static_cast<std::uint16_t> (host.flags | flag); };

    set (Host::known);

    if (position.getIsPlaying())
        set (Host::playing);
    if (position.getIsRecording())
        set (Host::recording);
    if (position.getIsLooping())
        set (Host::looping);

    if (const auto samples = position.getTimeInSamples())
    {
        set (Host::hasSamples);
        host.samples = *samples;
    }
    if (const auto seconds = position.getTimeInSeconds())
    {
        set (Host::hasSeconds);
        host.seconds = *seconds;
    }
    if (const auto ppq = position.getPpqPosition())
    {
        set (Host::hasPpq);
        host.ppq = *ppq;
    }
    if (const auto bpm = position.getBpm())
    {
        set (Host::hasBpm);
        host.bpm = *bpm;
    }
    if (const auto loop = position.getLoopPoints())
    {
        set (Host::hasLoop);
        host.loopStart = loop->ppqStart;
        host.loopEnd = loop->ppqEnd;
    }
    if (const auto timeSig = position.getTimeSignature())
    {
        set (Host::hasTimeSig);
        host.timeSigNumerator = clampedTo16Bits (timeSig->numerator);
        host.timeSigDenominator = clampedTo16Bits (timeSig->denominator);
    }
}
} // namespace

proto::Host readPlayHead (const juce::AudioPlayHead* playHead, bool offline) noexcept
{
    Host host;

    if (offline)
        host.flags = Host::offline;

    // Without a play head or a position, known stays unset, which keeps "no information" distinct
    // from a stopped transport.
    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            fillFrom (host, *position);

    return host.sanitised();
}

} // namespace bridge
