/*
 * Supplies the clocks that time-outs are measured on, and a wait that a stop flag can cut short.
 * Both clocks read the same monotonic counter; the scaled one multiplies readings by its speed and
 * divides spans by it, so deadlines and real sleeps stay in step.
 */
#include "net/Clock.h"

namespace bridge
{

namespace
{
    double steadyMilliseconds() noexcept
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double, std::milli> (now).count();
    }

    class SteadyClock final : public Clock
    {
    public:
        double milliseconds() const noexcept override { return steadyMilliseconds(); }

        std::chrono::nanoseconds realTimeFor (double clockMs) const noexcept override
        {
            return std::chrono::nanoseconds (static_cast<std::int64_t> (clockMs * 1.0e6));
        }
    };
} // namespace

const Clock& Clock::steady() noexcept
{
    static const SteadyClock clock;
    return clock;
}

double ScaledClock::milliseconds() const noexcept
{
    return steadyMilliseconds() * speed;
}

std::chrono::nanoseconds ScaledClock::realTimeFor (double clockMs) const noexcept
{
    // At speed 100, a 2000 ms span lasts 20 ms, returned as 20,000,000 ns.
    return std::chrono::nanoseconds (static_cast<std::int64_t> (clockMs / speed * 1.0e6));
}

void waitUnlessStopping (std::unique_lock<std::mutex>& lock, std::condition_variable& wake, const Clock& clock,
                         double clockMs, const std::atomic<bool>& stopping)
{
    if (clockMs <= 0.0)
        return;

    // The end is fixed once, so wake-ups without a stop don't lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + clock.realTimeFor (clockMs);
    wake.wait_until (lock, until, [&stopping] { return stopping.load(); });
}

} // namespace bridge
