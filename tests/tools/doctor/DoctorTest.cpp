#include "CommandRun.h"
#include "LoopbackSocket.h"
#include "PeerProcess.h"
#include "WithoutPrivileges.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const std::string secretHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string discoveryText (std::uint16_t port, std::int64_t pid, const std::string& secret = secretHex, const std::string& portText = "")
{
    return "{\"protocol\":[1,1],\"port\":" + (portText.empty() ? std::to_string (port) : portText) + ",\"secret\":\"" + secret
           + "\",\"pid\":" + std::to_string (pid) + ",\"version\":\"2.1\"}";
}

std::string hexOf (const bridge::proto::Secret& secret)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const auto byte : secret)
    {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

/** A pid that no process has: a child that has exited and been collected. */
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit (0);
    waitpid (child, nullptr, 0);
    return child;
}

/** One run of the doctor in a home of its own. */
struct DoctorRun
{
    int status = -1;
    std::string output;
    juce::var json;

    std::string lastStep() const
    {
        const auto* steps = json.getProperty ("steps", {}).getArray();
        return steps != nullptr && ! steps->isEmpty() ? steps->getLast().getProperty ("step", {}).toString().toStdString() : "";
    }

    std::string lastDetail() const
    {
        const auto* steps = json.getProperty ("steps", {}).getArray();
        return steps != nullptr && ! steps->isEmpty() ? steps->getLast().getProperty ("detail", {}).toString().toStdString() : "";
    }
};

/** A temporary configuration folder for the doctor, with its discovery
    folder and file where every Bridge of this user would look. */
class DoctorHome
{
public:
    DoctorHome()
    {
        char pattern[] = "/tmp/doctor-home-XXXXXX";
        root = mkdtemp (pattern);
        folder = root + "/config/Quorvane/Sonderine Bridge";
        file = folder + "/bridge.json";
    }

    ~DoctorHome() { fs::remove_all (root); }

    void makeFolder() const { fs::create_directories (folder); }

    void write (const std::string& text, mode_t mode = 0600) const
    {
        makeFolder();
        std::ofstream (file, std::ios::binary) << text;
        ::chmod (file.c_str(), mode);
    }

    /** The doctor pointed at this home's discovery folder; as a user whom
        file permissions stop when `unprivileged`. */
    DoctorRun run (const std::string& option, bool unprivileged = false) const
    {
        std::vector<std::string> args { "--discovery-dir", folder };
        if (! option.empty())
            args.push_back (option);
        if (unprivileged)
            args = testing_support::commandWithoutPrivileges (SONDERINE_DOCTOR_PATH, args);
        else
            args.insert (args.begin(), SONDERINE_DOCTOR_PATH);
        const auto program = args.front();
        args.erase (args.begin());
        const auto command = runCommand (program, args);

        DoctorRun result;
        result.status = command.status;
        result.output = command.out + command.err;
        if (option == "--json")
            result.json = juce::JSON::parse (juce::String (command.out));
        return result;
    }

    std::string root, folder, file;
};
} // namespace

TEST (Doctor, EachBrokenStepGivesItsOwnVerdict)
{
    const testing_support::LoopbackListener silent; // takes connections, never answers
    std::uint16_t refusedPort = 0;
    {
        const testing_support::LoopbackListener closed;
        refusedPort = closed.port;
    }
    PeerProcess peer;
    ASSERT_TRUE (peer.running());
    const auto self = static_cast<std::int64_t> (getpid());

    struct Case
    {
        const char* what;
        std::function<void (const DoctorHome&)> arrange;
        const char* failingStep;
        const char* inDetail;
        const char* inVerdict;
    };
    const Case cases[] = {
        { "no folder", [] (const DoctorHome&) {}, "discovery folder", "does not exist", "never run" },
        { "no file", [] (const DoctorHome& h) { h.makeFolder(); }, "discovery file", "no bridge.json", "not running" },
        { "a FIFO", [] (const DoctorHome& h) { h.makeFolder(); ::mkfifo (h.file.c_str(), 0600); }, "discovery file", "FIFO", "other than a file" },
        { "a link", [] (const DoctorHome& h) {
              h.makeFolder();
              std::ofstream (h.root + "/real.json") << discoveryText (7000, 1);
              fs::create_symlink (h.root + "/real.json", h.file); },
          "discovery file", "symbolic link", "replaced by a link" },
        { "writable by others", [&] (const DoctorHome& h) { h.write (discoveryText (7000, self), 0666); }, "discovery file", "permissions 0666", "Other users" },
        { "a damaged key", [&] (const DoctorHome& h) { h.write (discoveryText (0, self)); }, "contents", "\"port\"", "damaged" },
        { "a wrapped port", [&] (const DoctorHome& h) { h.write (discoveryText (0, self, secretHex, "18446744073709558616")); }, "contents", "\"port\"", "damaged" },
        { "not JSON", [] (const DoctorHome& h) { h.write ("{\"protocol\":"); }, "contents", "not JSON", "damaged" },
        { "a stale file", [] (const DoctorHome& h) { h.write (discoveryText (7000, endedProcess())); }, "application", "no process", "ended" },
        { "nothing on the port", [&] (const DoctorHome& h) { h.write (discoveryText (refusedPort, self)); }, "port", "refused", "nothing listens" },
        { "a port that never answers", [&] (const DoctorHome& h) { h.write (discoveryText (silent.port, self)); }, "handshake", "no challenge within 2 s", "not Sonderine" },
        { "another secret", [&] (const DoctorHome& h) { h.write (discoveryText (peer.port(), peer.processId())); }, "handshake", "proof does not match", "not the one that wrote the file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const DoctorHome home;
        c.arrange (home);
        const auto run = home.run ("--json");

        EXPECT_EQ (run.status, 1) << run.output;
        EXPECT_FALSE (static_cast<bool> (run.json.getProperty ("healthy", true)));
        EXPECT_EQ (run.lastStep(), c.failingStep) << run.output;
        EXPECT_NE (run.lastDetail().find (c.inDetail), std::string::npos) << run.output;
        EXPECT_NE (run.json.getProperty ("verdict", {}).toString().toStdString().find (c.inVerdict), std::string::npos) << run.output;
        EXPECT_FALSE (run.json.getProperty ("advice", {}).toString().isEmpty());
    }
}

TEST (Doctor, AFileItMayNotOpenIsNamedAsWhatAHostsSandboxDoes)
{
    const DoctorHome home;
    home.write (discoveryText (7000, static_cast<std::int64_t> (getpid())), 0);
    // The folders stay open to the unprivileged user: only the file's open is refused.
    for (auto at = fs::path (home.folder); at.string().size() >= home.root.size(); at = at.parent_path())
        fs::permissions (at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    const auto run = home.run ("--json", true);
    EXPECT_EQ (run.status, 1) << run.output;
    EXPECT_EQ (run.lastStep(), "discovery file") << run.output;
    EXPECT_NE (run.lastDetail().find ("permission to open it is denied"), std::string::npos) << run.output;
    EXPECT_NE (run.json.getProperty ("verdict", {}).toString().toStdString().find ("host's sandbox"), std::string::npos) << run.output;
}

TEST (Doctor, AHealthyRoadEndsWithTheApplicationsProofAndCountsNoBridge)
{
    PeerProcess peer;
    ASSERT_TRUE (peer.running());
    const DoctorHome home;
    const auto secret = hexOf (peer.discovery().secret);
    home.write (discoveryText (peer.port(), peer.processId(), secret));

    const auto text = home.run ("");
    EXPECT_EQ (text.status, 0) << text.output;
    EXPECT_NE (text.output.find ("\u2714 handshake"), std::string::npos) << text.output;
    EXPECT_EQ (text.output.find ("\u2718"), std::string::npos) << text.output;

    const auto json = home.run ("--json");
    EXPECT_EQ (json.status, 0);
    EXPECT_TRUE (static_cast<bool> (json.json.getProperty ("healthy", false)));
    const auto* steps = json.json.getProperty ("steps", {}).getArray();
    ASSERT_NE (steps, nullptr);
    EXPECT_EQ (steps->size(), 6);
    for (const auto& step : *steps)
        EXPECT_TRUE (static_cast<bool> (step.getProperty ("ok", false))) << step.getProperty ("step", {}).toString();

    for (const auto* output : { &text.output, &json.output })
        EXPECT_EQ (output->find (secret), std::string::npos) << "the secret is never shown";

    // The doctor closes before its own proof: the peer saw no bridge.
    peer.stop();
    const auto summary = juce::JSON::parse (juce::String (peer.readFile ("summary.json")));
    ASSERT_TRUE (summary.isArray()) << peer.readFile ("summary.json");
    EXPECT_EQ (summary.size(), 0) << peer.readFile ("summary.json");
}

TEST (Doctor, UsageAndWrongOptions)
{
    const DoctorHome home;
    const auto help = home.run ("--help");
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.output.find ("usage: sonderine-doctor"), std::string::npos);
    EXPECT_NE (help.output.find ("Example"), std::string::npos);

    const auto wrong = home.run ("--jsn");
    EXPECT_EQ (wrong.status, 2);
    EXPECT_NE (wrong.output.find ("unknown option --jsn"), std::string::npos) << wrong.output;
}
