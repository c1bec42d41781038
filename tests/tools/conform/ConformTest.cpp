#include "CommandRun.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct KitRun
{
    int status = -1;
    std::string output;
};

/** The kit run against `peer`, found through the peer's discovery folder. */
KitRun runKit (const PeerProcess& peer)
{
    const auto run = runCommand (SONDERINE_CONFORM_PATH, { "--bridges", "4", "--seconds", "3", "--quiet-seconds", "5.5",
                                                           "--discovery-dir", peer.folder() + "/discovery" });
    return { run.status, run.out + run.err };
}

/** The line that follows the check's name, which starts with PASS or FAIL. */
std::string verdictOf (const std::string& output, const std::string& check)
{
    const auto at = output.find (check);
    if (at == std::string::npos || at < 6)
        return "missing";
    return output.substr (at - 6, 4);
}

const char* const challengeCheck = "challenge within 2000 ms";
const char* const wrongProofCheck = "a wrong client proof closes the connection";
const char* const keepAliveCheck = "a frame at least every 5000 ms";
const char* const fullRateCheck = "reading keeps up while a bridge streams at full rate";
} // namespace

TEST (Conform, TheReferencePeerPassesAndEachFaultFailsItsOwnCheck)
{
    struct Case
    {
        const char* fault; ///< nullptr: the reference peer as it is
        const char* failingCheck;
    };
    const Case cases[] = {
        { nullptr, nullptr },
        { "late-challenge", challengeCheck },
        { "accept-wrong-proof", wrongProofCheck },
        { "no-keepalive", keepAliveCheck },
        { "stop-reading", fullRateCheck },
    };

    // Each case takes seconds of watching: they run side by side.
    std::vector<std::future<KitRun>> runs;
    for (const auto& c : cases)
        runs.push_back (std::async (std::launch::async, [&c] {
            PeerLaunch launch;
            if (c.fault != nullptr)
                launch.args = { "--fault", c.fault };
            PeerProcess peer (launch);
            if (! peer.running())
                return KitRun { -1, "the peer did not start" };
            return runKit (peer);
        }));

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto run = runs[i].get();
        SCOPED_TRACE (c.fault != nullptr ? c.fault : "the reference peer");

        if (c.failingCheck == nullptr)
        {
            EXPECT_EQ (run.status, 0) << run.output;
            EXPECT_NE (run.output.find ("10 passed, 0 failed"), std::string::npos) << run.output;
            continue;
        }
        EXPECT_EQ (run.status, 1) << run.output;
        EXPECT_EQ (verdictOf (run.output, c.failingCheck), "FAIL") << run.output;
        if (c.fault == std::string ("late-challenge"))
            continue; // no later check gets past the handshake
        for (const auto* other : { challengeCheck, wrongProofCheck, keepAliveCheck, fullRateCheck })
        {
            if (other == c.failingCheck)
                continue;
            EXPECT_EQ (verdictOf (run.output, other), "PASS") << other << "\n" << run.output;
        }
    }
}

TEST (Conform, WithoutAnApplicationItSaysSoAndFails)
{
    char pattern[] = "/tmp/conform-empty-XXXXXX";
    const std::string home = mkdtemp (pattern);
    const auto run = runCommand (SONDERINE_CONFORM_PATH, { "--discovery-dir", home });
    fs::remove_all (home);
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.err.find ("no running application"), std::string::npos) << run.err;
}
