#include "Transport.h"

#include <algorithm>
#include <cmath>

namespace host
{

Transport::Transport (double sampleRate) : rate (sampleRate)
{
}

void Transport::relocate (double seconds) noexcept
{
    samples = std::llround (seconds * rate);
}

void Transport::setLoop (double startSeconds, double endSeconds) noexcept
{
    loopStart = std::llround (startSeconds * rate);
    loopEnd = std::max<std::int64_t> (loopStart + 1, std::llround (endSeconds * rate));
    looping = true;
    hasLoopPoints = true;
}

void Transport::setTimeSignature (int newNumerator, int newDenominator) noexcept
{
    numerator = newNumerator;
    denominator = newDenominator;
}

int Transport::startBlock (int wanted) noexcept
{
    if (! loopPlaying())
        return wanted;

    if (samples >= loopEnd)
        samples = loopStart;

    return static_cast<int> (std::min<std::int64_t> (wanted, loopEnd - samples));
}

void Transport::advance (int frames) noexcept
{
    if (! playing)
        return;

    samples += frames;

    if (looping && samples == loopEnd)
        samples = loopStart;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    PositionInfo info;
    const auto seconds = static_cast<double> (samples) / rate;
    const auto quarters = secondsToQuarters (seconds);
    const auto quartersPerBar = numerator * 4.0 / denominator;

    info.setIsPlaying (playing);
    info.setIsRecording (recording);
    info.setIsLooping (looping);
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (quarters);
    info.setPpqPositionOfLastBarStart (std::floor (quarters / quartersPerBar) * quartersPerBar);
    info.setBpm (tempo);
    info.setTimeSignature (TimeSignature { numerator, denominator });

    if (hasLoopPoints)
        info.setLoopPoints (LoopPoints { secondsToQuarters (static_cast<double> (loopStart) / rate),
                                         secondsToQuarters (static_cast<double> (loopEnd) / rate) });

    return info;
}

} // namespace host
