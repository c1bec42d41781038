#include "outbox/SpeedDetector.h"

#include <algorithm>

namespace bridge
{

namespace
{
    /** A sample at most this often: pumps come far more often, and the
        history needs to span only the judged second. */
    constexpr double sampleSpacingMs = 100.0;

    /** The speed is judged over at least this long, so that one late or
        early block does not count as a change of speed. */
    constexpr double judgedSpanMs = 1000.0;

    /** Faster than this is no longer real time: a real-time host varies by
        far less, an offline render is usually many times faster. */
    constexpr double fastAbove = 1.5;

    /** Back to real time below this: well under the fast bound, so a render
        near it is not judged both ways in turn. */
    constexpr double realTimeBelow = 1.2;

    constexpr double msPerSecond = 1000.0;
} // namespace

void SpeedDetector::reset() noexcept
{
    historyCount = 0;
    fast = false;
}

const SpeedDetector::Sample& SpeedDetector::sampleAt (std::int32_t count) const noexcept
{
    return history[static_cast<std::size_t> (count % historySize)];
}

void SpeedDetector::keep (double now, std::uint64_t frames) noexcept
{
    // (historyCount + historySize - 1) rather than historyCount - 1: the
    // newest slot of an empty history is read, though not used, and must not
    // be a negative index.
    const auto& newest = sampleAt (historyCount + historySize - 1);
    if (historyCount == 0 || now - newest.time >= sampleSpacingMs)
    {
        history[static_cast<std::size_t> (historyCount % historySize)] = { now, frames };
        ++historyCount;
    }
}

bool SpeedDetector::update (double now, std::uint64_t frames, double rate) noexcept
{
    keep (now, frames);

    // The newest sample at least the judged span old.
    const auto kept = std::min (historyCount, historySize);
    for (std::int32_t k = historyCount - 1; k >= historyCount - kept; --k)
    {
        const auto& entry = sampleAt (k);
        if (now - entry.time < judgedSpanMs)
            continue;

        const auto speed = static_cast<double> (frames - entry.frames) / (rate * (now - entry.time) / msPerSecond);
        const bool wasFast = fast;
        if (! fast && speed > fastAbove)
            fast = true;
        else if (fast && speed < realTimeBelow)
            fast = false;
        return fast != wasFast;
    }
    return false;
}

} // namespace bridge
