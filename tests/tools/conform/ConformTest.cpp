#include "CommandRun.h"
#include "MinimalApplication.h"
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

/** The kit run against the application announced in `discoveryFolder`,
    every check or those `extra` names. */
KitRun runKit (const std::string& discoveryFolder, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args { "--bridges", "4", "--seconds", "3", "--quiet-seconds", "5.5", "--discovery-dir", discoveryFolder };
    args.insert (args.end(), extra.begin(), extra.end());
    const auto run = runCommand (SONDERINE_CONFORM_PATH, args);
    return { run.status, run.out + run.err };
}

KitRun runKit (const PeerProcess& peer)
{
    return runKit (peer.folder() + "/discovery");
}

/** The word before the check's name: PASS, FAIL or NOTE. */
std::string verdictOf (const std::string& output, const std::string& check)
{
    const auto at = output.find (check);
    if (at == std::string::npos || at < 6)
        return "missing";
    return output.substr (at - 6, 4);
}

/** The evidence line under the check's name. */
std::string evidenceOf (const std::string& output, const std::string& check)
{
    const auto at = output.find (check);
    const auto start = at == std::string::npos ? std::string::npos : output.find ("\n      ", at);
    if (start == std::string::npos)
        return "missing";
    return output.substr (start + 7, output.find ('\n', start + 7) - start - 7);
}

const char* const challengeCheck = "challenge within 2000 ms";
const char* const wrongProofCheck = "a wrong client proof closes the connection";
const char* const keepAliveCheck = "a frame at least every 5000 ms";
const char* const fullRateCheck = "reading keeps up while a bridge streams at full rate";
const char* const byeCheck = "after a bridge's Bye the application no longer counts it";
const char* const closingAfterMalformedNote = "closing after a malformed greeting";
const char* const closingAfterByeNote = "closing after a bridge's Bye";

/** At most three bridges at once, so the kit's four meet the limit. */
MinimalApplication::Settings limitedToThree()
{
    MinimalApplication::Settings settings;
    settings.limit = 3;
    return settings;
}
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
        EXPECT_NE (run.output.find (" passed, 1 failed"), std::string::npos) << run.output;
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

// An application written apart from the reference peer, doing what a Bridge
// relies on and nothing more: it leaves closing to the bridge after a
// malformed greeting, after no version in common and after a Bye. The kit
// notes that and fails nothing.
TEST (Conform, AnApplicationThatDoesOnlyItsDutiesPassesWithNotes)
{
    MinimalApplication app (limitedToThree());
    ASSERT_TRUE (app.running());
    const auto run = runKit (app.discoveryFolder());

    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_NE (run.output.find ("10 passed, 0 failed, 2 notes"), std::string::npos) << run.output;
    for (const auto* note : { closingAfterMalformedNote, closingAfterByeNote })
    {
        EXPECT_EQ (verdictOf (run.output, note), "NOTE") << run.output;
        EXPECT_NE (evidenceOf (run.output, note).find ("still open"), std::string::npos) << run.output;
    }
    // The Bye check met the application's limit, so the bridge welcomed after
    // the Bye shows that the one that left was no longer counted.
    EXPECT_NE (evidenceOf (run.output, byeCheck).find ("the next refused with \"limit\""), std::string::npos) << run.output;
}

TEST (Conform, AnApplicationThatKeepsCountingABridgeAfterItsByeFailsTheByeCheck)
{
    auto settings = limitedToThree();
    settings.countsBridgesThatLeft = true;
    MinimalApplication app (settings);
    ASSERT_TRUE (app.running());
    const auto run = runKit (app.discoveryFolder(), { "--check", "bye" });

    EXPECT_EQ (run.status, 1) << run.output;
    EXPECT_EQ (verdictOf (run.output, byeCheck), "FAIL") << run.output;
    EXPECT_NE (evidenceOf (run.output, byeCheck).find ("\"limit\""), std::string::npos) << run.output;
}

// However late in the stream a reader stops, the kit streams on until the
// stall passes its limit: a reader that stops anywhere in a one-second
// stream, even where the stall left before the end would be far shorter
// than the limit, fails every time.
TEST (Conform, AReaderThatStopsPartwayFailsTheFullRateCheckEveryTime)
{
    constexpr int runs = 10;
    int failed = 0;
    for (int i = 0; i < runs; ++i)
    {
        MinimalApplication::Settings settings;
        settings.stopReadingAfterMs = 100.0 * (i + 1); // 100 ms into the stream, up to its very end
        MinimalApplication app (settings);
        ASSERT_TRUE (app.running());
        const auto run = runKit (app.discoveryFolder(), { "--check", "full-rate", "--seconds", "1" });
        const bool caught = run.status == 1 && verdictOf (run.output, fullRateCheck) == "FAIL"
                            && evidenceOf (run.output, fullRateCheck).find ("stopped reading") != std::string::npos;
        EXPECT_TRUE (caught) << "stopped after " << *settings.stopReadingAfterMs << " ms\n" << run.output;
        failed += caught ? 1 : 0;
    }
    EXPECT_EQ (failed, runs);
}

TEST (Conform, AReaderThatKeepsUpPassesTheFullRateCheck)
{
    MinimalApplication app ({});
    ASSERT_TRUE (app.running());
    const auto run = runKit (app.discoveryFolder(), { "--check", "full-rate", "--seconds", "1" });
    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_EQ (verdictOf (run.output, fullRateCheck), "PASS") << run.output;
}
