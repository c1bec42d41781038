// The session thread's wait: to the microsecond when nothing is ready, and
// over at once when something is.
#include "net/Poller.h"
#include "net/Wakeup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace bridge;
using namespace std::chrono_literals;

TEST (Poller, AShortWaitLastsAtLeastItsTimeEvenBelowAMillisecond)
{
    const Wakeup wakeup;
    ASSERT_TRUE (wakeup.isValid());
    Poller poller;
    // Nothing signals this wakeup, so only the time limit can end the waits below.
    poller.watch (wakeup.descriptor(), false);

    // 300 and 1700 microseconds are not whole milliseconds: rounded down they would end after 0
    // and 1 ms, too early.
    for (const auto timeout : { 0us, 300us, 1700us })
    {
        SCOPED_TRACE (timeout.count());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (poller.waitFor (timeout), 0);
        EXPECT_GE (std::chrono::steady_clock::now() - start, timeout) << "a wait never ends before its time";
        EXPECT_EQ (poller.readiness (0), 0);
    }
}

TEST (Poller, AReadyDescriptorEndsTheWaitWhateverItsTime)
{
    Wakeup wakeup;
    ASSERT_TRUE (wakeup.isValid());
    Poller poller;
    // This entry takes slot 0, so the readiness checks below also show that a result lands in the
    // right slot.
    poller.watch (-1, true); // listed, never ready
    const auto slot = poller.watch (wakeup.descriptor(), false);

    std::thread signaller ([&wakeup] {
        std::this_thread::sleep_for (20ms);
        wakeup.signal();
    });
    EXPECT_EQ (poller.waitFor (std::chrono::nanoseconds (-1)), 1) << "no time limit: the signal ends it";
    signaller.join();
    EXPECT_EQ (poller.readiness (slot), 1);
    EXPECT_EQ (poller.readiness (0), 0);

    // The signal stays pending until drain() takes it, so waiting does not consume it.
    EXPECT_EQ (poller.waitFor (10s), 1) << "still signalled: over at once";
    wakeup.drain();
    EXPECT_EQ (poller.waitFor (0ns), 0);
}
