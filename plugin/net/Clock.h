#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bridge
{

/** The Link's time: a monotonic millisecond counter with sub-millisecond
    resolution, and the real duration that a span on that counter takes.
    Production uses the steady clock; tests use a faster one so that pauses of
    seconds and back-offs of a minute run in milliseconds. Any thread; never
    allocates. */
class Clock
{
public:
    virtual ~Clock() = default;

    virtual double milliseconds() const noexcept = 0;

    /** How long `clockMs` on this counter lasts in real time. */
    virtual std::chrono::nanoseconds realTimeFor (double clockMs) const noexcept = 0;

    /** The process's steady clock. */
    static const Clock& steady() noexcept;
};

/** A clock that runs `speed` times faster than the steady clock. For tests. */
class ScaledClock final : public Clock
{
public:
    explicit ScaledClock (double speedToUse) noexcept : speed (speedToUse) {}

    double milliseconds() const noexcept override;
    std::chrono::nanoseconds realTimeFor (double clockMs) const noexcept override;

private:
    double speed;
};

/** Waits on `wake` (with `lock` holding its mutex) until `clockMs` have passed
    on `clock`, ending early only when `stopping` is found set: a wake-up
    without it waits again for the rest of the time. */
void waitUnlessStopping (std::unique_lock<std::mutex>& lock, std::condition_variable& wake, const Clock& clock,
                         double clockMs, const std::atomic<bool>& stopping);

} // namespace bridge
