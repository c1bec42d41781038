/*
 * Finds out why a Bridge cannot reach Sonderine by taking the same road step by step: folder,
 * discovery file, contents, process, port, handshake. runCheckup calls one check function per
 * step, each using what the earlier ones found, and stops at the first failure. The functions
 * share a Road, which times each step and adds it to the Checkup; the failing step also supplies
 * the verdict and the advice. The Checkup is marked healthy only after the handshake has passed.
 */
#include "Checkup.h"

#include "net/DiscoveryLookup.h"
#include "net/HandshakeOpening.h"
#include "net/OwnFile.h"
#include "net/Socket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace doctor
{

namespace
{
    using bridge::FileProblem;
    using bridge::proto::ChallengeResult;

    /** Times one step and keeps its result. */
    class Road
    {
    public:
        // Holds a reference, so the Checkup must outlive the Road; runCheckup declares them in
        // that order.
        explicit Road (Checkup& checkupToFill) : checkup (checkupToFill) {}

        // Must come before the work of each step: passed() measures from here, and without a new
        // call a step's time would include the steps before it.
        void begin() { started = std::chrono::steady_clock::now(); }

        /** Records the step; false when it failed, with the verdict and advice. */
        bool passed (const std::string& name, bool ok, std::string detail, std::string verdict = {}, std::string advice = {})
        {
            const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
            checkup.steps.push_back ({ name, ok, ms, std::move (detail) });
            // A step that passes leaves verdict and advice alone, which is why the calls for
            // success give neither. Since the checkup stops at the first failure, a verdict
            // written here is not overwritten by a later step.
            if (! ok)
            {
                checkup.verdict = std::move (verdict);
                checkup.advice = std::move (advice);
            }
            return ok;
        }

    private:
        Checkup& checkup;
        std::chrono::steady_clock::time_point started;
    };

    // Pads to four digits, so mode 420 in decimal reads "0644", the way chmod takes it. The size
    // given to snprintf bounds the text to the buffer for a larger mode.
    std::string octal (std::uint32_t mode)
    {
        char text[8];
        std::snprintf (text, sizeof text, "%04o", mode);
        return text;
    }

    // Empty when the facts could not be learned; callers test for that so as not to print a colon
    // with nothing after it.
    std::string describe (const bridge::FileFacts& facts)
    {
        if (! facts.known)
            return {};
        // Compares with the effective user id, the one the system uses for access to files, not
        // the real one.
        const bool yours = facts.owner == geteuid();
        return facts.type + ", " + std::to_string (facts.size) + " bytes, owner uid " + std::to_string (facts.owner)
               + (yours ? " (you)" : " (not you: uid " + std::to_string (geteuid()) + ")") + ", permissions " + octal (facts.mode);
    }

    constexpr const char* restart = "Quit Sonderine and start it again: it writes the file afresh when it starts.";
    constexpr const char* notRunning = "Sonderine is not running";

    bool checkFolder (Road& road, const std::string& folder)
    {
        road.begin();
        // Has to come first: stat on an empty path fails as if the folder were missing, and the
        // advice would then send the user the wrong way.
        if (folder.empty())
            return road.passed ("discovery folder", false, "no home folder (HOME is unset and the user has no password entry)",
                                "The plug-in cannot know where to look for Sonderine.",
                                "Run the DAW with HOME set to your home folder.");

        struct stat info {};
        // Denied access is told apart before the general failure below, which would otherwise
        // report a folder that may well exist as missing. errno is read straight after the failing
        // call, before anything else can change it.
        if (::stat (folder.c_str(), &info) != 0 && (errno == EACCES || errno == EPERM))
            return road.passed ("discovery folder", false, "permission to reach " + folder + " is denied",
                                "The discovery folder may not be reached; inside a DAW this is what the host's sandbox does to a Bridge.",
                                "Check that the folder and those above it are yours and readable.");
        if (::stat (folder.c_str(), &info) != 0)
            return road.passed ("discovery folder", false, folder + " does not exist",
                                std::string (notRunning) + " and has never run as this user.",
                                "Start Sonderine as the user who runs the DAW.");
        // stat follows symbolic links, so a link that leads to a folder passes here, unlike a link
        // in place of the file itself, which checkFile reports.
        if (! S_ISDIR (info.st_mode))
            return road.passed ("discovery folder", false, folder + " is not a folder",
                                "Something else sits where Sonderine announces itself.",
                                "Remove " + folder + ", then start Sonderine.");
        return road.passed ("discovery folder", true, folder);
    }

    // Gives back the text that was read, so that checkContents judges the very bytes inspected
    // here instead of opening the file again. Every problem listed records one failed step and
    // then reaches the nullopt at the end.
    std::optional<std::string> checkFile (Road& road, const std::string& path)
    {
        road.begin();
        // The size limit handed over is the same constant that the TooLong message prints, so the
        // two cannot drift apart.
        const auto read = bridge::inspectOwnFile (path, static_cast<std::size_t> (bridge::maxDiscoveryFileSize));
        const auto facts = describe (read.facts);

        // There is no default case: a new FileProblem needs its own case here, or the checkup
        // would stop without a failed step or a verdict to show for it.
        switch (read.problem)
        {
            case FileProblem::None:
                road.passed ("discovery file", true, facts);
                return read.text;
            case FileProblem::Missing:
                road.passed ("discovery file", false, "no bridge.json in the folder", std::string (notRunning) + ": it writes this file while it runs.",
                             "Start Sonderine; every Bridge finds it by itself within a few seconds.");
                break;
            case FileProblem::Link:
                // `restart` is a plain character pointer, and two of those cannot be joined with
                // +, hence the std::string around it here and below.
                road.passed ("discovery file", false, "a symbolic link, which the plug-in never follows",
                             "The discovery file has been replaced by a link.", "Remove the link, then " + std::string (restart));
                break;
            case FileProblem::NotRegular:
                road.passed ("discovery file", false, "not a file: " + facts, "Something other than a file sits at the discovery path.",
                             "Remove it, then " + std::string (restart));
                break;
            case FileProblem::OtherOwner:
                road.passed ("discovery file", false, facts, "The file belongs to another user, and the plug-in trusts only its own user's file.",
                             "Run Sonderine as the same user as the DAW, or remove the file and start Sonderine.");
                break;
            case FileProblem::WritableByOthers:
                road.passed ("discovery file", false, facts, "Other users may change the file, so the plug-in does not trust it.",
                             "Run: chmod go-w '" + path + "' (or " + std::string (restart) + ")");
                break;
            case FileProblem::TooLong:
                road.passed ("discovery file", false, facts + ": longer than " + std::to_string (bridge::maxDiscoveryFileSize) + " bytes",
                             "The file is far larger than Sonderine ever writes it.", restart);
                break;
            case FileProblem::NotPermitted:
                // The facts may be unknown when access is denied, so they are added only when
                // there are any.
                road.passed ("discovery file", false, "permission to open it is denied" + (facts.empty() ? std::string() : ": " + facts),
                             "The discovery file may not be opened; inside a DAW this is what the host's sandbox does to a Bridge.",
                             "Check that the file and its folder are yours and readable (ls -l '" + path
                                 + "'); for a sandboxed host, allow it to reach Sonderine or use another host.");
                break;
            // Both problems mean to the user that the file is there but cannot be read, so they
            // share one message.
            case FileProblem::Unopenable:
            case FileProblem::ReadFailed:
                road.passed ("discovery file", false, "cannot be read" + (facts.empty() ? std::string() : ": " + facts),
                             "The plug-in cannot read the discovery file.", "Check the file's permissions, or " + std::string (restart));
                break;
        }
        return std::nullopt;
    }

    std::optional<bridge::proto::Discovery> checkContents (Road& road, const std::string& text)
    {
        road.begin();
        // An empty answer means the text is valid. Otherwise it is either the bare name of a key
        // or a description ready to show.
        const auto problem = bridge::discoveryProblem (text);
        if (! problem.empty())
        {
            // Only these five names are wrapped in a sentence: "port" becomes: the key "port" is
            // missing or out of its range. Anything else is shown as it came, so a new key name
            // returned by discoveryProblem must be added here too.
            const bool key = problem == "protocol" || problem == "port" || problem == "secret" || problem == "pid" || problem == "version";
            road.passed ("contents", false, key ? "the key \"" + problem + "\" is missing or out of its range" : problem,
                         "The discovery file is damaged.", restart);
            return std::nullopt;
        }

        // Dereferenced below without a test, relying on parseDiscovery to accept whatever
        // discoveryProblem found no fault with. The two must keep to the same rules.
        auto discovery = bridge::parseDiscovery (text);
        // The detail says only that the secret is well-formed and does not print it, since a
        // checkup's output is likely to be shown to others.
        road.passed ("contents", true,
                     "valid: Sonderine " + discovery->version + ", port " + std::to_string (discovery->port) + ", pid "
                         + std::to_string (discovery->pid) + ", protocol " + std::to_string (discovery->protocolLowest) + "-"
                         + std::to_string (discovery->protocolHighest) + ", secret well-formed");
        return discovery;
    }

    // A living process with this pid is not yet proof that it is Sonderine, because the system
    // reuses pids. The port and handshake steps settle that.
    bool checkProcess (Road& road, const bridge::proto::Discovery& discovery)
    {
        road.begin();
        const auto pid = std::to_string (discovery.pid);
        if (! bridge::processIsAlive (discovery.pid))
            return road.passed ("application", false, "no process " + pid + " is running",
                                "The file was left by a Sonderine that has ended without removing it (a crash, most likely).",
                                "Start Sonderine again: it replaces the stale file.");
        return road.passed ("application", true, "process " + pid + " is running");
    }

    // On success the socket stays connected for checkHandshake, which is why it belongs to the
    // caller and is not closed here.
    bool checkPort (Road& road, bridge::Socket& socket, std::mutex& mutex, const bridge::proto::Discovery& discovery)
    {
        road.begin();
        const std::atomic<bool> never { false };
        const auto where = "127.0.0.1:" + std::to_string (discovery.port);

        switch (bridge::connectToLoopback (socket, mutex, discovery.port, never, bridge::Clock::steady()))
        {
            case bridge::ConnectResult::Connected:
                return road.passed ("port", true, "connected to " + where);
            case bridge::ConnectResult::Refused:
                return road.passed ("port", false, "connection refused at " + where,
                                    "Process " + std::to_string (discovery.pid) + " is running but nothing listens on the port it announced.",
                                    "The process may not be Sonderine any more (its pid was reused), or Sonderine is hung. " + std::string (restart));
            case bridge::ConnectResult::NoAnswer:
                // The 2 s is fixed text: nothing here sets or measures the wait, so the message
                // must be changed along with it. The same goes for the challenge in
                // checkHandshake.
                return road.passed ("port", false, "no answer within 2 s at " + where,
                                    "Something takes the port's connections but does not complete them.",
                                    "Sonderine may be hung: " + std::string (restart));
            // Leaves the switch for the general message below, which also gives the function a
            // return on every path.
            case bridge::ConnectResult::Failed:
                break;
        }
        return road.passed ("port", false, "could not connect to " + where, "The connection failed.",
                            "Check that local connections are allowed (a sandboxed DAW may refuse them).");
    }

    bool checkHandshake (Road& road, bridge::Socket& socket, const bridge::proto::Discovery& discovery)
    {
        road.begin();
        const std::atomic<bool> never { false };
        // Lives only as long as this step. Nothing reads from the socket afterwards, so bytes left
        // in it are not missed.
        bridge::proto::FrameReader reader;
        const auto opening = bridge::openHandshake (socket, reader, discovery.secret, never, bridge::Clock::steady());
        const char* name = "handshake";

        // Two questions in turn: how far the exchange got, then what the challenge was worth.
        // `opening.check` is looked at only when the first answer is Checked.
        switch (opening.reached)
        {
            case bridge::HandshakeOpening::Reached::NoNonce:
                return road.passed (name, false, "no random bytes for the greeting", "This machine gave no random bytes.", "Try again.");
            case bridge::HandshakeOpening::Reached::GreetingNotSent:
                return road.passed (name, false, "the greeting could not be sent", "The connection broke off at once.", restart);
            case bridge::HandshakeOpening::Reached::NoChallenge:
                return road.passed (name, false, "greeting sent; no challenge within 2 s",
                                    "What answers on the port is not Sonderine, or Sonderine is hung.", restart);
            case bridge::HandshakeOpening::Reached::Checked:
                break;
        }

        const std::string sent = "greeting sent, challenge received";
        switch (opening.check)
        {
            case ChallengeResult::Agreed:
                return road.passed (name, true, sent + ", versions agreed, the application proved it knows this file's secret");
            case ChallengeResult::Malformed:
                return road.passed (name, false, sent + ", but it is not a Sonderine challenge",
                                    "Another program answers on the port Sonderine announced.", restart);
            // This is how a file and an application from different runs show up: the port answers
            // with a proper challenge, but its proof was made with another secret.
            case ChallengeResult::WrongProof:
                return road.passed (name, false, sent + ", but the application's proof does not match this file's secret",
                                    "The application on the port is not the one that wrote the file (another run of Sonderine, or another program).",
                                    "Quit every Sonderine, then start one.");
            // This case and the next share their detail and differ in which side is behind, so
            // that the advice names the one to update.
            case ChallengeResult::AppOutdated:
                return road.passed (name, false, sent + ", but no protocol version in common",
                                    "Sonderine is older than this Bridge.", "Update Sonderine.");
            case ChallengeResult::BridgeOutdated:
                return road.passed (name, false, sent + ", but no protocol version in common",
                                    "This Bridge is older than Sonderine.", "Update the Sonderine Bridge plug-in.");
            case ChallengeResult::WrongVersion:
                return road.passed (name, false, sent + ", but the version it chose is not one the Bridge offered",
                                    "Sonderine answered with a protocol version the Bridge does not speak.", "Update Sonderine and the Bridge.");
        }
        // Each case above returns, so this line serves only a value that has no case.
        return false;
    }
} // namespace

Checkup runCheckup (const std::string& folder)
{
    Checkup checkup;
    Road road (checkup);

    // Stays empty without a folder, instead of becoming "/bridge.json" at the root of the disk.
    // checkFolder then fails, so the empty path is never opened.
    checkup.discoveryFile = folder.empty() ? std::string() : folder + "/bridge.json";

    if (! checkFolder (road, folder))
        return checkup;

    const auto text = checkFile (road, checkup.discoveryFile);
    if (! text)
        return checkup;

    const auto discovery = checkContents (road, *text);
    // The order matters: the process is checked only when there is a discovery to take the pid
    // from.
    if (! discovery || ! checkProcess (road, *discovery))
        return checkup;

    // Declared here because the port step connects the socket, the handshake step talks over it,
    // and it is closed below whichever of them failed.
    bridge::Socket socket;
    std::mutex mutex;
    // The handshake is tried only on a connected socket; && skips it when the port step fails.
    const bool reached = checkPort (road, socket, mutex, *discovery) && checkHandshake (road, socket, *discovery);
    bridge::closeSocket (socket, mutex); // no proof of ours: the application counts no bridge

    // On failure nothing is added here, as Road has already stored the verdict and advice of the
    // step that failed.
    if (reached)
    {
        checkup.healthy = true;
        checkup.verdict = "Sonderine " + discovery->version + " is running and answers: every Bridge on this machine can connect.";
    }
    return checkup;
}

} // namespace doctor
