#include "ControlSchedule.h"

#include <cmath>

namespace peer
{

bridge::proto::Control ControlSchedule::first() const
{
    return { options.audio, options.offline };
}

std::optional<bridge::proto::Control> ControlSchedule::nextDue (double sinceWelcomeMs)
{
    const auto& schedule = options.schedule;
    // Written as "not yet reached" so that a time that is no number never comes.
    if (next >= schedule.size() || ! (sinceWelcomeMs >= schedule[next].afterSeconds * 1000.0))
        return std::nullopt;

    const auto& due = schedule[next++];
    return bridge::proto::Control { due.audio, due.offline };
}

std::optional<double> ControlSchedule::nextTimeMs() const noexcept
{
    // nextDue() never takes a time that is no number, nor any after it.
    if (next >= options.schedule.size() || ! std::isfinite (options.schedule[next].afterSeconds))
        return std::nullopt;
    return options.schedule[next].afterSeconds * 1000.0;
}

} // namespace peer
