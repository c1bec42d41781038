// What the peer lets out: names from the wire reach the terminal only as
// printable text, the secret only the discovery file, and a client that
// fails its proof learns nothing more than the challenge.
#include "PeerProcess.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace bridge::proto;
namespace fs = std::filesystem;

namespace
{
/** Whether `text` holds a control character: C0 but the line break, DEL, or C1 in UTF-8. */
bool holdsControlCharacter (const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char> (text[i]);
        const bool c1 = byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char> (text[i + 1]) < 0xa0;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f || c1)
            return true;
    }
    return false;
}

std::string hexOf (const Secret& secret)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const auto byte : secret)
        hex += { digits[byte >> 4], digits[byte & 15] };
    return hex;
}

/** Everything that arrived while the client watched: frames and stray bytes alike. */
std::size_t arrivals (const conform::BridgeClient::Ending& ending)
{
    return ending.byes + ending.otherFrames + ending.strayBytes;
}

std::string upperCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (char c) { return static_cast<char> (std::toupper (static_cast<unsigned char> (c))); });
    return text;
}
} // namespace

TEST (PeerDisclosure, NamesReachTheTerminalWithControlCharactersEscaped)
{
    PeerLaunch launch;
    launch.live = true;
    PeerProcess peer (launch);
    TestClient client (peer.port());
    ASSERT_EQ (client.handshake (peer.discovery().secret), ChallengeResult::Agreed);
    // An escape sequence, BEL, the one-character C1 CSI and DEL after text that
    // must stay as it is: 24 characters once escaped, the width of the column.
    client.sendHello ("Ünï\x1b[2J\x07\xc2\x9b\x7f");
    EXPECT_TRUE (peer.waitForOutput ("dBFS")); // a live line
    client.sendJson (FrameType::Bye, R"({"reason":"gone\u001b[31m","detail":""})");
    EXPECT_TRUE (client.closedByPeer());

    const auto printed = peer.stop() + peer.readFile ("peer.stderr");
    EXPECT_FALSE (holdsControlCharacter (printed)) << printed;
    const std::string escaped = "Ünï\\x1b[2J\\x07\\u009b\\x7f";
    const auto first = printed.find (escaped);
    ASSERT_NE (first, std::string::npos) << printed;
    EXPECT_NE (printed.find (escaped, first + 1), std::string::npos) << "in the live line and the table: " << printed;
    EXPECT_NE (printed.find ("bye gone\\x1b[31m"), std::string::npos) << printed;
}

TEST (PeerDisclosure, SecretAppearsOnlyInTheDiscoveryFile)
{
    PeerProcess peer;
    ASSERT_TRUE (peer.running());
    const auto& secret = peer.discovery().secret;
    const auto hex = hexOf (secret);
    ASSERT_NE (peer.readFile ("discovery/bridge.json").find (hex), std::string::npos);

    TestClient good (peer.port());
    ASSERT_EQ (good.handshake (secret), ChallengeResult::Agreed);
    good.sendHello ("Keeper");
    good.sendAudio (0, 0, 64, 2, true, std::vector<float> (128, 0.25f));
    TestClient wrong (peer.port());
    EXPECT_EQ (wrong.handshake (secret, true), ChallengeResult::Agreed);
    EXPECT_TRUE (wrong.closedByPeer());
    good.sendJson (FrameType::Bye, R"({"reason":"removed","detail":""})");
    EXPECT_TRUE (good.closedByPeer());

    std::vector<std::pair<std::string, std::string>> outputs { { "stdout", peer.stop() } };
    for (const auto& entry : fs::recursive_directory_iterator (peer.folder()))
        if (entry.is_regular_file())
            outputs.emplace_back (entry.path().string(), peer.readFile (fs::relative (entry.path(), peer.folder()).string()));
    EXPECT_GE (outputs.size(), 5u); // stdout, stderr, events, summary, WAV, ...

    const std::string raw (secret.begin(), secret.end());
    for (const auto& [where, text] : outputs)
        for (const auto& form : { hex, upperCase (hex), raw })
            EXPECT_EQ (text.find (form), std::string::npos) << where;
}

TEST (PeerDisclosure, ClientThatFailsItsProofGetsNothingAfterTheChallenge)
{
    struct Case
    {
        const char* what;
        bool otherSecret; ///< proves with a secret of its own rather than spoiling the right proof
        int pauseMs;      ///< waits this long, watching for bytes, before proving
    };
    const Case cases[] = {
        { "a spoiled proof at once", false, 0 },
        { "a spoiled proof after a pause", false, 2500 },
        { "the proof of another secret", true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PeerProcess peer;
        Secret other {};
        const auto& secret = c.otherSecret ? other : peer.discovery().secret;
        TestClient client (peer.port());
        client.greet (secret);
        if (c.pauseMs > 0)
        {
            const auto before = client.watchEnding (c.pauseMs);
            EXPECT_EQ (arrivals (before), 0u);
            EXPECT_FALSE (before.closedAfterMs);
        }
        client.prove (secret, ! c.otherSecret);
        const auto after = client.watchEnding (5000);
        EXPECT_EQ (arrivals (after), 0u);
        EXPECT_TRUE (after.closedAfterMs);
    }
}
