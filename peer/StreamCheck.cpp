#include "StreamCheck.h"

#include <algorithm>
#include <array>

namespace peer
{

bool statusKeysInOrder (const std::vector<std::string>& keys)
{
    static const std::array<std::string, 9> order { "role", "pair", "name", "project", "rate", "channels", "maxFrames", "frame", "transport" };

    std::size_t at = 0;
    for (const auto& key : keys)
    {
        const auto found = std::find (order.begin() + static_cast<std::ptrdiff_t> (at), order.end(), key);
        if (found == order.end())
            return false;
        at = static_cast<std::size_t> (found - order.begin()) + 1;
    }
    return true;
}

std::vector<std::string> StreamCheck::audio (const AudioMessage& message)
{
    std::vector<std::string> problems;
    const auto& h = message.header;
    const bool restart = h.host.has (bridge::proto::Host::restart);

    if (h.sequence != nextSequence)
    {
        ++s.sequenceErrors;
        problems.push_back ("sequence " + std::to_string (h.sequence) + ", expected " + std::to_string (nextSequence));
    }
    nextSequence = h.sequence + 1;

    if (! s.firstFrame)
    {
        s.firstFrame = h.frame;
        if (! restart)
            problems.push_back ("first audio frame without the restart mark");
    }
    else if (h.frame < s.nextFrame)
    {
        ++s.overlaps;
        problems.push_back ("frame " + std::to_string (h.frame) + " overlaps up to " + std::to_string (s.nextFrame));
    }
    else if (h.frame > s.nextFrame)
    {
        if (restart)
        {
            ++s.gaps;
            s.gapFrames += h.frame - s.nextFrame;
        }
        else
        {
            ++s.unmarkedGaps;
            problems.push_back ("unmarked gap of " + std::to_string (h.frame - s.nextFrame) + " frames at " + std::to_string (s.nextFrame));
        }
    }

    if (restart)
        ++s.restarts;
    ++s.audioMessages;
    s.frames += h.frames;
    s.nextFrame = std::max (s.nextFrame, h.frame + h.frames);
    return problems;
}

std::vector<std::string> StreamCheck::status (const std::vector<std::string>& keys, double nowMs)
{
    std::vector<std::string> problems;
    ++s.statusMessages;

    if (! statusKeysInOrder (keys))
    {
        ++s.statusOrderErrors;
        problems.push_back ("status keys out of order");
    }

    if (lastStatusMs)
    {
        const auto spacing = nowMs - *lastStatusMs;
        if (s.minStatusSpacingMs < 0.0 || spacing < s.minStatusSpacingMs)
            s.minStatusSpacingMs = spacing;
        if (spacing < minStatusSpacingMs)
        {
            ++s.statusSpacingErrors;
            problems.push_back ("status " + std::to_string (spacing) + " ms after the previous one");
        }
    }
    lastStatusMs = nowMs;
    return problems;
}

} // namespace peer
