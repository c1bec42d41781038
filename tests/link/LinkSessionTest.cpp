#include "LinkFixture.h"

#include "proto/LittleEndian.h"

#include <sys/socket.h>

using namespace bridge;

namespace
{
class LinkSession : public LinkFixture
{
};

/** Real time: the fast clock's 5 s silence limit would pass in a quarter of
    a real second, which a loaded machine can take between two steps. */
class LinkSessionRealTime : public LinkFixture
{
protected:
    LinkSessionRealTime() : LinkFixture (1.0) {}
};

} // namespace

TEST_F (LinkSession, ChallengeOutcomesAndTheViewsTheyLeave)
{
    struct Case
    {
        const char* what;
        std::uint16_t chosen, lowest, highest;
        bool spoilProof;
        LinkState state;
        const char* reason;
        const char* version;
    };
    const Case cases[] = {
        { "wrong proof", 1, 1, 1, true, LinkState::Failed, "proof", "" },
        { "other version chosen", 2, 1, 3, false, LinkState::Failed, "version", "" },
        { "no common version", 0, 2, 5, false, LinkState::BridgeOutdated, "", "2.1" },
        { "malformed", 1, 0, 1, false, LinkState::Searching, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startLink();
        ASSERT_TRUE (app.accept());
        ASSERT_TRUE (app.readGreeting());
        app.send (app.challenge (c.chosen, c.lowest, c.highest, c.spoilProof));

        std::size_t bytesAfterChallenge = 99;
        EXPECT_TRUE (app.closedWithin (5000, &bytesAfterChallenge));
        EXPECT_EQ (bytesAfterChallenge, 0u) << "nothing is sent to a server that failed to prove itself";
        viewIs (c.state, c.reason, c.version);
        link.reset();
    }
}

TEST_F (LinkSession, AnUnsupportedFormatIsRefusedWithoutAHello)
{
    prepare (768000.0, 2, 512);
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_TRUE (app.readGreeting());
    const auto challenge = app.challenge();
    app.send (challenge);
    EXPECT_TRUE (app.readClientProof (challenge));
    std::size_t more = 99;
    EXPECT_TRUE (app.closedWithin (5000, &more));
    EXPECT_EQ (more, 0u);
    viewIs (LinkState::Refused, "format");
}

TEST_F (LinkSession, AChallengeInPiecesOrGluedToTheWelcomeIsRead)
{
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_TRUE (app.readGreeting());
    auto challenge = app.challenge();
    app.send (challenge.data(), 10);
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // let the first piece arrive alone
    app.send (challenge.data() + 10, 66);
    EXPECT_TRUE (app.readClientProof (challenge));
    EXPECT_TRUE (app.waitFor (1).has_value());
    viewIs (LinkState::Connected);
    link.reset();

    // The challenge and the Welcome in one write.
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_TRUE (app.readGreeting());
    challenge = app.challenge();
    proto::Bytes glued (challenge.begin(), challenge.end());
    const std::string welcome = R"({"accept":false,"app":"S","version":"2.1","reason":"busy","id":"0123456789abcdef0123456789abcdef"})";
    proto::appendJson (glued, proto::FrameType::Welcome, welcome);
    app.send (glued.data(), glued.size());
    EXPECT_TRUE (app.readClientProof (challenge));
    viewIs (LinkState::Refused, "busy");
}

TEST_F (LinkSession, HelloCarriesIdentityFormatAndProcess)
{
    startLink ("0123456789abcdef0123456789abcdef", "Lead \"Vox\"");
    ASSERT_TRUE (app.accept());
    const auto hello = app.handshake();
    EXPECT_NE (hello.find (R"("id":"0123456789abcdef0123456789abcdef","role":"live","pair":null,"name":"Lead \"Vox\"")"), std::string::npos) << hello;
    EXPECT_NE (hello.find (R"("rate":48000,"channels":2,"maxFrames":512,"frame":0,)"), std::string::npos) << hello;
    EXPECT_NE (hello.find ("\"pid\":" + std::to_string (getpid()) + ","), std::string::npos) << hello;
    viewIs (LinkState::Connected);
}

TEST_F (LinkSession, WelcomeAndControlDriveTheViewAndTheAudioSwitch)
{
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_FALSE (app.handshake().empty());

    app.sendFrame (4, R"({"audio":true})"); // before any Welcome
    viewIs (LinkState::Refused, "");
    EXPECT_FALSE (capture.switches().audio);

    app.sendWelcome (false, "0123456789abcdef0123456789abcdef", "busy");
    viewIs (LinkState::Refused, "busy");
    app.sendWelcome (true);
    viewIs (LinkState::Connected);
    app.sendFrame (4, R"({"audio":true})");
    viewIs (LinkState::Measuring);
    EXPECT_TRUE (capture.switches().audio);

    app.sendFrame (4, R"({"offline":true})"); // only offline: audio unchanged
    EXPECT_TRUE (viewBecomes ([&] (const LinkView&) { return capture.switches().offline; }));
    EXPECT_TRUE (capture.switches().audio);
    EXPECT_EQ (link->currentView().state, LinkState::Measuring);

    app.sendFrame (9, "unknown frame types are skipped");
    app.sendFrame (4, R"({"audio":false})");
    viewIs (LinkState::Connected);
    EXPECT_FALSE (capture.switches().audio);
    EXPECT_EQ (idChanges.load(), 0);
}

TEST_F (LinkSession, ANewIdInAWelcomeIsKeptAndReportedOnce)
{
    startLink();
    connectAndWelcome();
    viewIs (LinkState::Connected);
    app.sendWelcome (true, "ffffffffffffffffffffffffffffffff");
    EXPECT_TRUE (viewBecomes ([&] (const LinkView&) { return link->currentId() == "ffffffffffffffffffffffffffffffff"; }));
    app.sendWelcome (true, "ffffffffffffffffffffffffffffffff");
    app.sendFrame (4, R"({"audio":true})");
    viewIs (LinkState::Measuring);
    EXPECT_EQ (idChanges.load(), 1);
}

TEST_F (LinkSession, SetIdDuringASessionReconnectsAtOnceWithTheNewId)
{
    startLink();
    connectAndWelcome();
    viewIs (LinkState::Connected);

    link->setId ("abcdefabcdefabcdefabcdefabcdefab");
    EXPECT_TRUE (app.closedWithin (5000));
    ASSERT_TRUE (app.accept (2000)); // no 2 s pause: the scaled pause would still be 100 ms
    const auto hello = app.handshake();
    EXPECT_NE (hello.find (R"("id":"abcdefabcdefabcdefabcdefabcdefab")"), std::string::npos) << hello;
}

TEST_F (LinkSession, AudioIsSwitchedOffWhenTheSessionEnds)
{
    // Nobody reads the rings between sessions: the audio thread must not
    // fill them through the pause, nor hand the next session a stale block.
    startLink();
    connectAndWelcome (true);
    viewIs (LinkState::Measuring);
    EXPECT_TRUE (capture.switches().audio);

    app.closeConnection();
    viewIs (LinkState::Searching, "", "");
    EXPECT_TRUE (viewBecomes ([&] (const LinkView&) { return ! capture.switches().audio; }));
}

TEST_F (LinkSessionRealTime, AFormatNoSessionCarriesEndsTheSessionAsARefusedHelloWould)
{
    startLink();
    connectAndWelcome (true);
    viewIs (LinkState::Measuring);

    prepare (768000.0, 2, 512); // a re-prepare mid-session, beyond the highest rate
    std::uint16_t type = 0;
    std::string payload;
    bool bye = false;
    while (! bye && app.nextFrame (type, payload))
        bye = type == 7;
    ASSERT_TRUE (bye);
    EXPECT_NE (payload.find (R"("reason":"format")"), std::string::npos) << payload;
    viewIs (LinkState::Refused, "format");
    EXPECT_TRUE (app.closedWithin (5000));
    EXPECT_TRUE (viewBecomes ([&] (const LinkView&) { return ! capture.switches().audio; }));
}

TEST_F (LinkSession, MalformedFramesEndInAProtocolFailureWithTheirDetail)
{
    struct Case
    {
        std::uint16_t type;
        std::string payload;
        std::string detail;
    };
    const Case cases[] = {
        { 1, "{}", "a message only the plugin sends" },
        { 3, "{}", "a message only the plugin sends" },
        { 5, "", "a message only the plugin sends" },
        { 2, "{", "welcome not JSON" },
        { 2, R"({"accept":true,"app":"A","version":"1","id":"short"})", "welcome id" },
        { 4, R"({"audio":1})", "control audio" },
        { 4, "\xff", "control not UTF-8" },
        { 7, R"({"reason":5})", "bye reason" },
        { 6, "x", "frame too long" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detail);
        startLink();
        connectAndWelcome();
        viewIs (LinkState::Connected);
        app.sendFrame (c.type, c.payload);
        const auto bye = app.waitFor (7);
        ASSERT_TRUE (bye.has_value());
        EXPECT_EQ (*bye, R"({"reason":"protocol","detail":")" + c.detail + R"("})");
        viewIs (LinkState::Failed, "protocol");
        link.reset();
    }
}

TEST_F (LinkSession, ByeFromTheApplication)
{
    startLink();
    connectAndWelcome();
    app.sendFrame (7, R"({"reason":"quit"})");
    viewIs (LinkState::Searching, "", "");

    link.reset();
    startLink();
    connectAndWelcome();
    app.sendFrame (7, R"({"reason":"protocol","detail":"x"})");
    viewIs (LinkState::Failed, "protocol");
    std::size_t more = 99;
    EXPECT_TRUE (app.closedWithin (5000, &more));
    EXPECT_EQ (more, 0u) << "no Bye is sent back";
}

TEST_F (LinkSession, AByeRightBeforeTheCloseStillDecidesTheEnding)
{
    const std::pair<std::string, LinkView> cases[] = {
        { R"({"reason":"limit"})", { LinkState::Refused, "limit", "2.1" } },
        { R"({"reason":"protocol"})", { LinkState::Failed, "protocol", "2.1" } },
    };
    for (const auto& [bye, view] : cases)
    {
        SCOPED_TRACE (bye);
        startLink();
        connectAndWelcome();
        viewIs (LinkState::Connected);
        app.sendFrame (7, bye);
        app.closeConnection();
        viewIs (view.state, view.reason, view.appVersion);
        link.reset();
    }
}

TEST_F (LinkSession, SilenceFromTheApplicationEndsWithByeTimeout)
{
    startLink();
    connectAndWelcome();
    viewIs (LinkState::Connected);
    // Keep reading, send nothing: 5 s on the Link's clock.
    const auto bye = app.waitFor (7, 10000);
    ASSERT_TRUE (bye.has_value());
    EXPECT_EQ (*bye, R"({"reason":"timeout","detail":""})");
    viewIs (LinkState::Searching, "", "");
}

TEST_F (LinkSession, StatusFromTheProcessorReachesTheApplication)
{
    startLink();
    connectAndWelcome();
    viewIs (LinkState::Connected);
    link->setName ("Renamed");
    const auto status = app.waitFor (3);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (*status, R"({"name":"Renamed"})");
}
