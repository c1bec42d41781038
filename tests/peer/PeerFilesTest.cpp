// The peer's files hold what bridges sent, and its discovery file the
// secret: all are the user's alone and none is written through a link that
// someone planted at its name.
#include "PeerProcess.h"
#include "TestClient.h"

#include "proto/JsonIn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace bridge::proto;
namespace fs = std::filesystem;

namespace
{
const std::string victimText = "nobody may write here\n";

/** A file of the user's outside the peer's folders, which links point to. */
std::string makeVictim (const std::string& folder)
{
    fs::create_directories (folder + "/elsewhere");
    const auto path = folder + "/elsewhere/victim";
    std::ofstream (path) << victimText;
    return path;
}

std::string contentOf (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

unsigned modeOf (const std::string& path)
{
    struct stat info {};
    return lstat (path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool isRegularFile (const std::string& path)
{
    return fs::is_regular_file (fs::symlink_status (path));
}

/** A text member of the first object in summary.json. */
std::string firstSummaryText (const PeerProcess& peer, const char* key)
{
    const auto parsed = juce::JSON::parse (juce::String (peer.readFile ("summary.json")));
    return parsed[0][key].toString().toStdString();
}

void streamBriefly (TestClient& client, const PeerProcess& peer, const std::string& name)
{
    ASSERT_EQ (client.handshake (peer.discovery().secret), ChallengeResult::Agreed);
    client.sendHello (name);
    client.sendAudio (0, 0, 16, 2, true, std::vector<float> (32, 0.5f));
    client.sendJson (FrameType::Bye, R"({"reason":"removed","detail":""})");
    EXPECT_TRUE (client.closedByPeer());
}
} // namespace

TEST (PeerFiles, AreTheOwnersOnlyAndNeverWrittenThroughALink)
{
    // Links wait at every name the peer is about to use.
    const char* planted[] = { "events.jsonl", "summary.json", "1-Victim.wav", "1.arrivals.csv", "discovery/bridge.json" };
    PeerLaunch launch;
    launch.prepare = [&] (const std::string& folder) {
        const auto victim = makeVictim (folder);
        fs::create_directory (folder + "/discovery");
        fs::permissions (folder + "/discovery", fs::perms::owner_all);
        for (const char* name : planted)
            fs::create_symlink (victim, folder + "/" + name);
    };
    PeerProcess peer (launch);
    ASSERT_TRUE (peer.running());
    const auto& dir = peer.folder();
    EXPECT_TRUE (isRegularFile (dir + "/discovery/bridge.json"));
    EXPECT_EQ (modeOf (dir + "/discovery/bridge.json"), 0600u);

    TestClient client (peer.port());
    streamBriefly (client, peer, "Victim");
    peer.stop();

    EXPECT_EQ (contentOf (dir + "/elsewhere/victim"), victimText);
    EXPECT_EQ (modeOf (dir + "/elsewhere/victim") & 0777, 0644u);
    const auto wav = firstSummaryText (peer, "wav");
    const auto arrivals = firstSummaryText (peer, "arrivals");
    EXPECT_EQ (wav, dir + "/1-Victim-2.wav"); // the taken name is left alone
    EXPECT_EQ (arrivals, dir + "/1-2.arrivals.csv");
    EXPECT_TRUE (isRegularFile (wav));
    EXPECT_TRUE (isRegularFile (arrivals));

    for (const auto& entry : fs::directory_iterator (dir))
    {
        const auto path = entry.path().string();
        if (entry.symlink_status().type() == fs::file_type::regular && entry.path().filename() != "peer.stderr")
        {
            EXPECT_EQ (modeOf (path), 0600u) << path;
        }
    }
}

TEST (PeerFiles, DiscoveryFolderIsTheOwnersOnly)
{
    struct Case
    {
        const char* what;
        std::function<void (const std::string& folder)> prepare;
        bool starts;
    };
    const Case cases[] = {
        { "a new folder", [] (const std::string&) {}, true },
        { "a folder that others can read", [] (const std::string& folder) {
              fs::create_directory (folder + "/discovery");
              fs::permissions (folder + "/discovery", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                          | fs::perms::others_read | fs::perms::others_exec);
          }, true },
        { "a link in place of the folder", [] (const std::string& folder) {
              fs::create_directory (folder + "/elsewhere");
              fs::permissions (folder + "/elsewhere", fs::perms::owner_all);
              fs::create_directory_symlink (folder + "/elsewhere", folder + "/discovery");
          }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PeerLaunch launch;
        launch.prepare = c.prepare;
        PeerProcess peer (launch);
        EXPECT_EQ (peer.running(), c.starts);
        if (c.starts)
        {
            EXPECT_EQ (modeOf (peer.folder() + "/discovery"), 0700u);
            EXPECT_EQ (modeOf (peer.folder() + "/discovery/bridge.json"), 0600u);
        }
        EXPECT_FALSE (fs::exists (peer.folder() + "/elsewhere/bridge.json"));
        peer.stop();
        EXPECT_EQ (peer.exitStatus(), c.starts ? 0 : 1);
    }
}

TEST (PeerFiles, EventLogHoldsOneEventALineWhateverClientsSend)
{
    PeerProcess peer;
    TestClient client (peer.port());
    ASSERT_EQ (client.handshake (peer.discovery().secret), ChallengeResult::Agreed);
    // Valid JSON with line breaks between its tokens, and a Bye that is no JSON at all.
    client.sendJson (FrameType::Hello, "{\"name\":\"Lines\",\"id\":\"\",\"channels\":2,\"x\":\n{\"t\":0,\"conn\":1,\"event\":\"forged\"}\n}");
    std::uint16_t type = 0;
    Bytes payload;
    ASSERT_TRUE (client.nextFrame (type, payload));
    EXPECT_EQ (type, static_cast<std::uint16_t> (FrameType::Welcome));
    client.sendJson (FrameType::Bye, "\n{\"t\":0,\"conn\":1,\"event\":\"forged\"}\n");
    EXPECT_TRUE (client.closedByPeer());
    peer.stop();

    std::istringstream events (peer.readFile ("events.jsonl"));
    int lines = 0;
    for (std::string line; std::getline (events, line); ++lines)
    {
        JsonIn in (line.data(), line.size());
        std::string event;
        EXPECT_TRUE (in.error().empty() && in.text ("event", 64, event)) << line;
        EXPECT_NE (event, "forged") << line;
    }
    EXPECT_GE (lines, 4); // connected, greeting, hello, welcome, ...
}

// The example --help gives names a folder that a fresh machine does not have
// yet: the peer makes it, for the user only, and says why when it cannot.
TEST (PeerFiles, OutFolderIsMadeWhenMissing)
{
    char pattern[] = "/tmp/bridge-peer-out-XXXXXX";
    const std::string base = mkdtemp (pattern);
    std::ofstream (base + "/plain") << "a file, not a folder\n";

    struct Case
    {
        const char* out;
        bool starts;
    };
    const Case cases[] = {
        { "/new/deeper", true },
        { "/plain/sub", false },
    };
    for (const auto& c : cases)
    {
        const auto out = base + c.out;
        SCOPED_TRACE (out);
        PeerLaunch launch;
        launch.args = { "--out", out }; // after the folder every test peer gets, so this one counts
        PeerProcess peer (launch);
        EXPECT_EQ (peer.running(), c.starts);
        peer.stop();
        if (c.starts)
        {
            EXPECT_EQ (modeOf (base + "/new"), 0700u);
            EXPECT_EQ (modeOf (out), 0700u);
            EXPECT_TRUE (isRegularFile (out + "/events.jsonl"));
            EXPECT_TRUE (isRegularFile (out + "/summary.json"));
        }
        else
        {
            EXPECT_EQ (peer.exitStatus(), 1);
            EXPECT_NE (peer.readFile ("peer.stderr").find ("cannot create the folder " + out), std::string::npos) << peer.readFile ("peer.stderr");
        }
    }
    fs::remove_all (base);
}
