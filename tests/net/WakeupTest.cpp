#include "net/Wakeup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>

using namespace bridge;

namespace
{
/** Whether `descriptor` is readable within `timeoutMs`. */
bool readable (int descriptor, int timeoutMs)
{
    pollfd entry { descriptor, POLLIN, 0 };
    return ::poll (&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}
} // namespace

TEST (Wakeup, OpensADescriptorThatNoChildInheritsAndNoCallBlocksOn)
{
    const Wakeup wakeup;
    ASSERT_TRUE (wakeup.isValid());
    EXPECT_NE (::fcntl (wakeup.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE (::fcntl (wakeup.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_FALSE (readable (wakeup.descriptor(), 0)) << "nothing signalled yet";
}

TEST (Wakeup, SignalsMergeUntilADrainTakesThemAll)
{
    // Far more signals than a pipe holds: the writes that find it full must
    // neither block nor leave the descriptor unreadable.
    for (const int signals : { 1, 2, 100000 })
    {
        SCOPED_TRACE (signals);
        Wakeup wakeup;
        for (int i = 0; i < signals; ++i)
            wakeup.signal();

        EXPECT_TRUE (readable (wakeup.descriptor(), 0));
        wakeup.drain();
        EXPECT_FALSE (readable (wakeup.descriptor(), 0)) << "one drain takes every signal";
        wakeup.drain();
        EXPECT_FALSE (readable (wakeup.descriptor(), 0)) << "a drain with nothing to take changes nothing";

        wakeup.signal();
        EXPECT_TRUE (readable (wakeup.descriptor(), 0)) << "a signal after a drain wakes again";
    }
}

TEST (Wakeup, ASignalFromAnotherThreadEndsAWait)
{
    Wakeup wakeup;
    std::thread signaller ([&wakeup] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        wakeup.signal();
    });

    // A generous limit, so that a signal that never arrives fails the test instead of hanging it.
    EXPECT_TRUE (readable (wakeup.descriptor(), 10000));
    signaller.join();
}
