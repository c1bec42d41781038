#include "ControlSchedule.h"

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

} // namespace peer
