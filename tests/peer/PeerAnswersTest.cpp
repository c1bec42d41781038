// The exact bytes of the Welcome and the Controls the peer answers a Hello
// with, for the options that shape them: bridges and the conformance kit
// read them, so they must not drift.

#include "PeerProcess.h"
#include "TestClient.h"

#include "proto/Hello.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

namespace
{
const std::string helloId = "0123456789abcdef0123456789abcdef";
const std::string freshId = "<fresh>"; ///< stands for an id the peer made

struct Answer
{
    std::string welcome;
    std::vector<std::string> controls;
};

/** Handshake, Hello and Bye: the Welcome and every Control before the close. */
Answer answerTo (TestClient& client, const PeerProcess& peer, const std::string& id)
{
    Answer answer;
    EXPECT_EQ (client.handshake (peer.discovery().secret), ChallengeResult::Agreed);
    client.sendHello ("Track", id);

    std::uint16_t type = 0;
    Bytes payload;
    if (! client.nextFrame (type, payload) || type != static_cast<std::uint16_t> (FrameType::Welcome))
        return answer;
    answer.welcome.assign (payload.begin(), payload.end());

    // The first Control leaves with the Welcome, before the Bye is read.
    client.sendJson (FrameType::Bye, R"({"reason":"removed","detail":""})");
    while (client.nextFrame (type, payload))
        if (type == static_cast<std::uint16_t> (FrameType::Control))
            answer.controls.emplace_back (payload.begin(), payload.end());
    return answer;
}

/** The Welcome with a fresh id written as `freshId`, once it is checked to be one. */
std::string withFreshIdNamed (const std::string& welcome, const std::string& idSent)
{
    Welcome read;
    std::string error;
    if (! readWelcome (welcome.data(), welcome.size(), read, error) || read.id == idSent)
        return welcome;
    auto named = welcome;
    named.replace (named.find (read.id), read.id.size(), freshId);
    return named;
}
} // namespace

TEST (PeerAnswers, WelcomeAndControlsAreByteExactForEachOption)
{
    const auto idJson = [] (const std::string& id) { return R"("id":")" + id + R"("})"; };
    const std::string app = R"("app":"Sonderine reference peer",)";
    struct Case
    {
        std::vector<std::string> args;
        std::string id;
        std::string welcome;
        std::vector<std::string> controls;
    };
    const Case cases[] = {
        { {}, helloId, R"({"accept":true,)" + app + R"("version":"0.9.0",)" + idJson (helloId), { R"({"audio":true})" } },
        { {}, "", R"({"accept":true,)" + app + R"("version":"0.9.0",)" + idJson (freshId), { R"({"audio":true})" } },
        { { "--welcome", "assign-id", "--audio", "off" }, helloId, R"({"accept":true,)" + app + R"("version":"0.9.0",)" + idJson (freshId),
          { R"({"audio":false})" } },
        { { "--offline", "on", "--app-version", "2.0 \"beta\"" }, helloId,
          R"({"accept":true,)" + app + R"("version":"2.0 \"beta\"",)" + idJson (helloId), { R"({"audio":true,"offline":true})" } },
        { { "--welcome", "refuse:busy" }, helloId, R"({"accept":false,)" + app + R"("version":"0.9.0","reason":"busy",)" + idJson (helloId), {} },
        { { "--welcome", "refuse:" }, "not-an-id", R"({"accept":false,)" + app + R"("version":"0.9.0","reason":"",)" + idJson (freshId), {} },
        // Texts longer than a bridge keeps are cut where it would cut them.
        { { "--welcome", "refuse:" + std::string (40, 'r'), "--app-version", std::string (40, 'v') }, helloId,
          R"({"accept":false,)" + app + R"("version":")" + std::string (limits::version, 'v') + R"(","reason":")"
              + std::string (limits::reason, 'r') + R"(",)" + idJson (helloId),
          {} },
    };
    for (const auto& c : cases)
    {
        PeerProcess peer (c.args);
        TestClient client (peer.port());
        const auto answer = answerTo (client, peer, c.id);
        EXPECT_EQ (withFreshIdNamed (answer.welcome, c.id), c.welcome);
        EXPECT_EQ (answer.controls, c.controls) << c.welcome;

        peer.stop();
        const auto events = peer.readFile ("events.jsonl");
        EXPECT_NE (events.find (R"("event":"welcome","message":)" + answer.welcome + "}"), std::string::npos)
            << "the event log holds the Welcome as sent\n" << events;
    }
}
