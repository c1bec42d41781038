#include "PeerProcess.h"
#include "ProcessProbe.h"
#include "TestClient.h"

#include "proto/Hello.h"
#include "proto/JsonIn.h"
#include "proto/SessionMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace bridge::proto;

namespace
{
struct Reply
{
    std::uint16_t type = 0;
    std::string json;
};

Reply next (TestClient& client)
{
    Reply reply;
    Bytes payload;
    if (client.nextFrame (reply.type, payload))
        reply.json.assign (payload.begin(), payload.end());
    return reply;
}

/** Handshake and Hello; returns the Welcome. */
Welcome welcomeFor (TestClient& client, const PeerProcess& peer, const std::string& name, const std::string& id = "")
{
    EXPECT_EQ (client.handshake (peer.discovery().secret), ChallengeResult::Agreed);
    client.sendHello (name, id);
    const auto reply = next (client);
    EXPECT_EQ (reply.type, static_cast<std::uint16_t> (FrameType::Welcome)) << reply.json;
    Welcome welcome;
    std::string error;
    EXPECT_TRUE (readWelcome (reply.json.data(), reply.json.size(), welcome, error)) << error;
    return welcome;
}

std::vector<float> ramp (std::size_t count, float start)
{
    std::vector<float> samples (count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = start + static_cast<float> (i) * 1.0e-4f;
    return samples;
}

std::int64_t summaryValue (const std::string& summary, const std::string& key)
{
    const auto at = summary.find ("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stoll (summary.substr (at + key.size() + 3));
}
} // namespace

TEST (Peer, AnnouncesItselfOwnerOnlyAndRemovesTheFileOnExit)
{
    PeerProcess peer;
    ASSERT_TRUE (peer.running());
    EXPECT_EQ (peer.discovery().port, peer.port());
    EXPECT_TRUE (bridge::processIsAlive (peer.discovery().pid));

    struct stat info {};
    ASSERT_EQ (stat ((peer.folder() + "/discovery/bridge.json").c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    peer.stop();
    EXPECT_NE (stat ((peer.folder() + "/discovery/bridge.json").c_str(), &info), 0);
}

TEST (Peer, AcceptsStreamsAndWritesEverySampleAtItsFrameIndex)
{
    PeerProcess peer;
    TestClient client (peer.port());
    const auto welcome = welcomeFor (client, peer, "Lead Vox", "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (welcome.accept);
    EXPECT_EQ (welcome.id, "0123456789abcdef0123456789abcdef");

    const auto control = next (client);
    EXPECT_EQ (control.type, static_cast<std::uint16_t> (FrameType::Control));
    EXPECT_EQ (control.json, R"({"audio":true})");

    client.sendJson (FrameType::Status, R"({"name":"Lead Vox 2","transport":{"known":true}})");
    const auto first = ramp (2 * 100, 0.25f);
    const auto second = ramp (2 * 50, -0.5f);
    const auto third = ramp (2 * 10, 0.75f);
    client.sendAudio (0, 1000, 100, 2, true, first);
    client.sendAudio (1, 1100, 50, 2, false, second);
    client.sendAudio (2, 1200, 10, 2, true, third); // a marked gap of 50 frames
    client.sendJson (FrameType::Bye, R"({"reason":"removed","detail":""})");
    EXPECT_TRUE (client.closedByPeer());

    const auto table = peer.stop();
    EXPECT_NE (table.find ("Lead Vox 2"), std::string::npos) << table;

    const auto summary = peer.readFile ("summary.json");
    EXPECT_EQ (summaryValue (summary, "frames"), 160);
    EXPECT_EQ (summaryValue (summary, "restarts"), 2);
    EXPECT_EQ (summaryValue (summary, "gaps"), 1);
    EXPECT_EQ (summaryValue (summary, "gapFrames"), 50);
    EXPECT_EQ (summaryValue (summary, "unmarkedGaps"), 0);
    EXPECT_EQ (summaryValue (summary, "sequenceErrors"), 0);

    const auto wav = peer.readFile ("1-Lead_Vox_2.wav"); // named after the track when the audio began
    ASSERT_EQ (wav.size(), 58u + 210u * 2 * 4);
    const auto sampleAt = [&] (std::size_t frame, std::size_t channel) {
        float value;
        std::memcpy (&value, wav.data() + 58 + (frame * 2 + channel) * 4, 4);
        return value;
    };
    EXPECT_EQ (sampleAt (0, 0), first[0]);
    EXPECT_EQ (sampleAt (99, 1), first[199]);
    EXPECT_EQ (sampleAt (100, 0), second[0]);
    EXPECT_EQ (sampleAt (170, 0), 0.0f); // inside the gap
    EXPECT_EQ (sampleAt (209, 1), third[19]);

    const auto events = peer.readFile ("events.jsonl");
    EXPECT_NE (events.find ("\"event\":\"hello\""), std::string::npos);
    EXPECT_NE (events.find ("\"event\":\"transport\""), std::string::npos);
}

TEST (Peer, ChecksFlagSequenceGapsOverlapsAndStatusOrder)
{
    PeerProcess peer;
    TestClient client (peer.port());
    welcomeFor (client, peer, "Checks");
    const auto block = ramp (2 * 10, 0.0f);
    client.sendAudio (0, 0, 10, 2, true, block);
    client.sendAudio (5, 10, 10, 2, false, block);  // sequence jumps
    client.sendAudio (6, 40, 10, 2, false, block);  // unmarked gap
    client.sendAudio (7, 45, 10, 2, false, block);  // overlap
    client.sendJson (FrameType::Status, R"({"rate":48000,"name":"x"})");
    client.sendJson (FrameType::Status, R"({"name":"y"})"); // too soon after the first
    client.sendJson (FrameType::Bye, R"({"reason":"removed","detail":""})");
    EXPECT_TRUE (client.closedByPeer());
    peer.stop();

    const auto summary = peer.readFile ("summary.json");
    EXPECT_EQ (summaryValue (summary, "sequenceErrors"), 1);
    EXPECT_EQ (summaryValue (summary, "unmarkedGaps"), 1);
    EXPECT_EQ (summaryValue (summary, "overlaps"), 1);
    EXPECT_EQ (summaryValue (summary, "statusOrderErrors"), 1);
    EXPECT_EQ (summaryValue (summary, "statusSpacingErrors"), 1);
}

TEST (Peer, WelcomePolicies)
{
    {
        PeerProcess peer ({ "--welcome", "refuse:busy" });
        TestClient client (peer.port());
        const auto welcome = welcomeFor (client, peer, "A", "0123456789abcdef0123456789abcdef");
        EXPECT_FALSE (welcome.accept);
        EXPECT_EQ (welcome.reason, std::optional<std::string> ("busy"));
    }
    {
        PeerProcess peer ({ "--welcome", "assign-id", "--audio", "off" });
        TestClient client (peer.port());
        const auto welcome = welcomeFor (client, peer, "A", "0123456789abcdef0123456789abcdef");
        EXPECT_TRUE (welcome.accept);
        EXPECT_EQ (welcome.id.size(), 32u);
        EXPECT_NE (welcome.id, "0123456789abcdef0123456789abcdef");
        EXPECT_EQ (next (client).json, R"({"audio":false})");
    }
    {
        PeerProcess peer ({ "--limit", "1", "--schedule", "0.2:audio=off,offline=on" });
        TestClient first (peer.port());
        welcomeFor (first, peer, "first");
        EXPECT_EQ (next (first).json, R"({"audio":true})");
        EXPECT_EQ (next (first).json, R"({"audio":false,"offline":true})"); // on the schedule

        TestClient second (peer.port());
        EXPECT_EQ (second.handshake (peer.discovery().secret), ChallengeResult::Agreed);
        second.sendHello ("second");
        const auto bye = next (second);
        EXPECT_EQ (bye.type, static_cast<std::uint16_t> (FrameType::Bye));
        EXPECT_EQ (bye.json, R"({"reason":"limit","detail":""})");
        EXPECT_TRUE (second.closedByPeer());
    }
}

TEST (Peer, BadClientsAreClosedWithoutDisturbingOthers)
{
    PeerProcess peer;
    TestClient good (peer.port());
    welcomeFor (good, peer, "good");
    next (good); // the Control

    TestClient wrongProof (peer.port());
    EXPECT_EQ (wrongProof.handshake (peer.discovery().secret, true), ChallengeResult::Agreed);
    EXPECT_TRUE (wrongProof.closedByPeer());

    TestClient wrongSecret (peer.port());
    Secret other {};
    EXPECT_EQ (wrongSecret.handshake (other), ChallengeResult::WrongProof);

    TestClient garbage (peer.port());
    const std::string junk (64, 'x');
    garbage.sendRaw (junk.data(), junk.size());
    EXPECT_TRUE (garbage.closedByPeer());

    TestClient tooLong (peer.port());
    EXPECT_EQ (tooLong.handshake (peer.discovery().secret), ChallengeResult::Agreed);
    const std::uint8_t header[] = { 0x01, 0x00, 0x01, 0x00, 1, 0, 0, 0 }; // a 65537-byte Hello
    tooLong.sendRaw (header, sizeof header);
    Reply bye = next (tooLong);
    EXPECT_EQ (bye.json, R"({"reason":"protocol","detail":"frame too long"})");
    EXPECT_TRUE (tooLong.closedByPeer());

    TestClient stalls (peer.port()); // connects and says nothing

    const auto block = ramp (2 * 64, 0.1f);
    good.sendAudio (0, 0, 64, 2, true, block);
    good.sendJson (FrameType::Bye, R"({"reason":"removed","detail":""})");
    EXPECT_TRUE (good.closedByPeer());

    peer.stop();
    EXPECT_EQ (summaryValue (peer.readFile ("summary.json"), "frames"), 64);
}

#if defined(__linux__)
TEST (Peer, WakesForWhatArrivesAndItsDeadlinesOnly)
{
    // Eight sessions that say nothing for two seconds: the peer owes each a
    // keep-alive a second and has nothing else to do. A peer that woke on a
    // short timer of its own would wake hundreds of times meanwhile.
    PeerProcess peer;
    ASSERT_TRUE (peer.running());
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 8; ++i)
    {
        clients.push_back (std::make_unique<TestClient> (peer.port()));
        welcomeFor (*clients.back(), peer, "Quiet " + std::to_string (i));
    }

    const auto before = wakeUps (peer.processId());
    ASSERT_GE (before, 0);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto woken = wakeUps (peer.processId()) - before;
    EXPECT_LT (woken, 120) << "16 keep-alives were due, and the loop's own look at its stop flag 10 times a second";
}
#endif
