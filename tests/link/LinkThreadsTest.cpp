#include "LinkFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace bridge;

namespace
{
/** Real time: the sessions here must outlast a few steps of the test, which
    a fast clock's silence limit might not on a loaded machine. */
class LinkThreads : public LinkFixture
{
protected:
    LinkThreads() : LinkFixture (1.0) {}
};

/** How many of the process's threads carry each name; empty where the
    system does not list them in /proc. */
std::map<std::string, int> threadNames()
{
    std::map<std::string, int> names;
#if defined(__linux__)
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::string name;
        std::getline (std::ifstream (task.path() / "comm"), name);
        ++names[name];
    }
#endif
    return names;
}

bool waitUntil (const std::function<bool()>& done, int realMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (realMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST_F (LinkThreads, TheLinkAndTheSessionThreadsCarryTheirNamesAndEndWithTheLastBridge)
{
    if (threadNames().empty())
        GTEST_SKIP() << "this system lists no threads in /proc";

    EXPECT_EQ (threadNames().count ("sonderine-link"), 0u);
    EXPECT_EQ (threadNames().count ("sonderine-sess"), 0u);

    startLink();
    connectAndWelcome();
    viewIs (Link::State::Connected);
    // Each thread names itself once it runs, which on a busy machine may
    // come after the view already says Connected.
    waitUntil ([] {
        const auto now = threadNames();
        return now.count ("sonderine-link") > 0 && now.count ("sonderine-sess") > 0;
    });
    auto names = threadNames();
    EXPECT_EQ (names["sonderine-link"], 1) << "one per bridge";
    EXPECT_EQ (names["sonderine-sess"], 1) << "one per process";

    link.reset();
    names = threadNames();
    EXPECT_EQ (names.count ("sonderine-link"), 0u);
    EXPECT_EQ (names.count ("sonderine-sess"), 0u) << "the last bridge to go stops the session thread";
}

TEST_F (LinkThreads, ABridgeThatGoesEndsOnlyItsOwnSession)
{
    startLink();
    connectAndWelcome();
    viewIs (Link::State::Connected);

    {
        // A second application, which only the second bridge finds: the
        // first bridge keeps its connection to the first.
        ScriptedApp secondApp;
        secondApp.announce();
        Capture secondCapture;
        secondCapture.install (std::make_unique<Ring> (Ring::capacityFor (44100.0, 1, 256)), { 44100.0, 1, 256 });
        auto second = std::make_unique<Link> (secondCapture, clock, secondApp.discoveryFolder);
        second->setId ("fedcba9876543210fedcba9876543210");
        second->start ({});

        // Its session is handed to the session thread, busy with the first one's.
        ASSERT_TRUE (secondApp.accept());
        ASSERT_FALSE (secondApp.handshake().empty());
        secondApp.sendWelcome (true, "fedcba9876543210fedcba9876543210");
        EXPECT_TRUE (waitUntil ([&] { return second->currentView().state == Link::State::Connected; }));

        link->setName ("first");
        second->setName ("second");
        EXPECT_EQ (app.waitFor (3).value_or (""), R"({"name":"first"})");
        EXPECT_EQ (secondApp.waitFor (3).value_or (""), R"({"name":"second"})");

        // A generous bound: a bridge is removed long before it.
        const auto start = std::chrono::steady_clock::now();
        second.reset();
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        EXPECT_EQ (secondApp.waitFor (7).value_or (""), R"({"reason":"removed","detail":""})");
    }

    // The first session goes on.
    app.sendFrame (6, "");
    link->setName ("still here");
    EXPECT_EQ (app.waitFor (3).value_or (""), R"({"name":"still here"})");
    EXPECT_EQ (link->currentView().state, Link::State::Connected);
}
