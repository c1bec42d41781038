#include "processor/PlayHead.h"

#include <algorithm>

namespace bridge
{

namespace
{
using proto::PlayState;

std::uint16_t clampedTo16Bits (int value) noexcept
{
    return static_cast<std::uint16_t> (std::clamp (value, 0, 65535));
}

void fillFrom (PlayState& host, const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto set = [&host] (std::uint16_t flag) { host.flags = static_cast<std::uint16_t> (host.flags | flag); };

    set (PlayState::known);

    if (position.getIsPlaying())
        set (PlayState::playing);
    if (position.getIsRecording())
        set (PlayState::recording);
    if (position.getIsLooping())
        set (PlayState::looping);

    if (const auto samples = position.getTimeInSamples())
    {
        set (PlayState::hasSamples);
        host.samples = *samples;
    }
    if (const auto seconds = position.getTimeInSeconds())
    {
        set (PlayState::hasSeconds);
        host.seconds = *seconds;
    }
    if (const auto ppq = position.getPpqPosition())
    {
        set (PlayState::hasPpq);
        host.ppq = *ppq;
    }
    if (const auto bpm = position.getBpm())
    {
        set (PlayState::hasBpm);
        host.bpm = *bpm;
    }
    if (const auto loop = position.getLoopPoints())
    {
        set (PlayState::hasLoop);
        host.loopStart = loop->ppqStart;
        host.loopEnd = loop->ppqEnd;
    }
    if (const auto timeSig = position.getTimeSignature())
    {
        set (PlayState::hasTimeSig);
        host.timeSigNumerator = clampedTo16Bits (timeSig->numerator);
        host.timeSigDenominator = clampedTo16Bits (timeSig->denominator);
    }
}
} // namespace

proto::PlayState readPlayHead (const juce::AudioPlayHead* playHead, bool offline) noexcept
{
    PlayState host;

    if (offline)
        host.flags = PlayState::offline;

    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            fillFrom (host, *position);

    return host.sanitised();
}

} // namespace bridge
