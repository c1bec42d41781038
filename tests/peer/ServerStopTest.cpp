// A peer run on a thread of its own (as its benchmark runs it) sees a stop
// asked for from another thread within its longest wait, with nothing to
// wake it: no connection, no deadline, no signal.
#include "Server.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

TEST (Server, AStopFromAnotherThreadEndsAnIdleRun)
{
    std::string folder = testing::TempDir() + "peer-stop-XXXXXX";
    ASSERT_NE (::mkdtemp (folder.data()), nullptr);
    peer::Options options;
    options.discoveryDir = folder;
    options.live = false;
    peer::Server server (options);
    std::string error;
    ASSERT_TRUE (server.start (error)) << error;

    std::atomic<bool> stop { false };
    auto running = std::async (std::launch::async, [&] { server.run (stop); });
    ASSERT_EQ (running.wait_for (std::chrono::milliseconds (300)), std::future_status::timeout) << "the run ended by itself";

    stop = true;
    EXPECT_EQ (running.wait_for (std::chrono::seconds (2)), std::future_status::ready) << "the stop was not seen";
    if (running.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        std::quick_exit (1); // a run that never ends would hold the test forever
}
