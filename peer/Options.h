#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peer
{

/** How the peer answers each Hello. */
enum class WelcomePolicy
{
    Accept,   ///< accept, keeping the bridge's id (a fresh one when it has none)
    AssignId, ///< accept and give every bridge a fresh id
    Refuse,   ///< refuse with `refuseReason`
};

/** A fault the peer can be made to have on purpose, so that the conformance
    kit's checks can be shown to catch it. */
enum class Fault
{
    None,
    LateChallenge,    ///< the challenge goes out 2.5 s after the greeting
    AcceptWrongProof, ///< a wrong client proof is taken as right
    NoKeepAlive,      ///< nothing is sent just to keep a session alive
    StopReading,      ///< nothing more is read once the Welcome is out
};

/** A Control sent at a time after the Welcome. */
struct ScheduledControl
{
    double afterSeconds = 0.0;
    std::optional<bool> audio;
    std::optional<bool> offline;
};

struct Options
{
    bool help = false;             ///< --help: print the usage and do nothing else
    WelcomePolicy welcome = WelcomePolicy::Accept;
    std::string refuseReason;
    int limit = 0;                 ///< bridges served at once before Bye "limit"; 0 means no limit
    bool audio = true;             ///< the first Control's "audio"
    std::optional<bool> offline;   ///< the first Control's "offline", when given
    std::vector<ScheduledControl> schedule;
    double durationSeconds = 0.0;  ///< 0 runs until SIGINT or SIGTERM
    std::string outDir;            ///< WAV files, event log and summary; nothing written when empty
    std::string discoveryDir;      ///< where bridge.json goes; the platform's folder when empty
    std::uint16_t lowestVersion = 1;
    std::uint16_t highestVersion = 1;
    std::string appVersion = "0.9.0";
    bool live = true;              ///< print a line per bridge every second
    Fault fault = Fault::None;     ///< --fault: for testing the conformance kit only
};

/** Parses the command line; on failure returns nothing and sets `error`,
    naming the option at fault. With --help anywhere the rest is not read. */
std::optional<Options> parseOptions (const std::vector<std::string>& args, std::string& error);

/** The usage text, with an example. */
const char* usage();

} // namespace peer
