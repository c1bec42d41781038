/*
 * Runs a Link against a scripted application over a loopback connection and checks both ends: the
 * bytes the application receives and the view, switches and id the Link shows. A session goes
 * through greeting, challenge, client proof, Hello and Welcome in that order, and the tests break
 * it off or bend it at different points. After that, numbered frames travel both ways: 1 Hello, 2
 * Welcome, 3 Status, 4 Control, 6 keep-alive, 7 Bye. The Link works on its own threads, so a test
 * waits for a view or a frame before it checks anything that follows from it.
 */
#include "LinkFixture.h"

#include "proto/LittleEndian.h"

#include <sys/socket.h>

using namespace bridge;

namespace
{
// Uses the fixture's default fast clock, on which 5 s of the Link's time take 250 ms and a 2 s
// pause takes 100 ms. Timeouts given to the scripted application are in real milliseconds.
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
        Link::State state;
        const char* reason;
        const char* version;
    };
    // Only the first case has a bad proof; in the others the version fields alone decide. The Link
    // speaks version 1: a range of 1 to 3 includes it, but choosing 2 is still a failure, while 2
    // to 5 leaves nothing in common. No Welcome is sent here, so the "2.1" in the third view was
    // known before the session.
    const Case cases[] = {
        { "wrong proof", 1, 1, 1, true, Link::State::Failed, "proof", "" },
        { "other version chosen", 2, 1, 3, false, Link::State::Failed, "version", "" },
        { "no common version", 0, 2, 5, false, Link::State::BridgeOutdated, "", "2.1" },
        { "malformed", 1, 0, 1, false, Link::State::Searching, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startLink();
        ASSERT_TRUE (app.accept());
        ASSERT_TRUE (app.readGreeting());
        app.send (app.challenge (c.chosen, c.lowest, c.highest, c.spoilProof));

        // closedWithin stores a count only when the connection closes, so 99 survives a timeout
        // and fails the check for 0. Zero means that not even the client proof was sent.
        std::size_t bytesAfterChallenge = 99;
        EXPECT_TRUE (app.closedWithin (5000, &bytesAfterChallenge));
        EXPECT_EQ (bytesAfterChallenge, 0u) << "nothing is sent to a server that failed to prove itself";
        viewIs (c.state, c.reason, c.version);
        link.reset();
    }
}

TEST_F (LinkSession, AnUnsupportedFormatIsRefusedWithoutAHello)
{
    // Set before the Link starts, so the first session already meets a rate above the highest one
    // a session carries.
    prepare (768000.0, 2, 512);
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_TRUE (app.readGreeting());
    const auto challenge = app.challenge();
    app.send (challenge);
    EXPECT_TRUE (app.readClientProof (challenge));
    std::size_t more = 99;
    // The count includes bytes that arrived together with the proof and still wait in the reader,
    // so a Hello sent right behind the proof would show up here.
    EXPECT_TRUE (app.closedWithin (5000, &more));
    EXPECT_EQ (more, 0u);
    viewIs (Link::State::Refused, "format");
}

TEST_F (LinkSession, AChallengeInPiecesOrGluedToTheWelcomeIsRead)
{
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_TRUE (app.readGreeting());
    auto challenge = app.challenge();
    // The cut falls right after the three version fields: 10 bytes now and 66 later make up the 76
    // of the whole challenge.
    app.send (challenge.data(), 10);
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // let the first piece arrive alone
    app.send (challenge.data() + 10, 66);
    EXPECT_TRUE (app.readClientProof (challenge));
    EXPECT_TRUE (app.waitFor (1).has_value());
    viewIs (Link::State::Connected);
    link.reset();

    // The challenge and the Welcome in one write.
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_TRUE (app.readGreeting());
    challenge = app.challenge();
    proto::Bytes glued (challenge.begin(), challenge.end());
    const std::string welcome = R"({"accept":false,"app":"S","version":"2.1","reason":"busy","id":"0123456789abcdef0123456789abcdef"})";
    proto::appendJson (glued, proto::FrameType::Welcome, welcome);
    // The Welcome arrives before the Link has sent its proof or its Hello. Bytes read past the
    // challenge must be kept for the frame reader, or the refusal would be lost.
    app.send (glued.data(), glued.size());
    EXPECT_TRUE (app.readClientProof (challenge));
    viewIs (Link::State::Refused, "busy");
}

TEST_F (LinkSession, HelloCarriesIdentityFormatAndProcess)
{
    // The quotes in the name check that the Hello escapes them.
    startLink ("0123456789abcdef0123456789abcdef", "Lead \"Vox\"");
    ASSERT_TRUE (app.accept());
    const auto hello = app.handshake();
    EXPECT_NE (hello.find (R"("id":"0123456789abcdef0123456789abcdef","role":"live","pair":null,"name":"Lead \"Vox\"")"), std::string::npos) << hello;
    EXPECT_NE (hello.find (R"("rate":48000,"channels":2,"maxFrames":512,"frame":0,)"), std::string::npos) << hello;
    // The comma after the number makes the match exact: 123 would otherwise also be found in 1234.
    EXPECT_NE (hello.find ("\"pid\":" + std::to_string (getpid()) + ","), std::string::npos) << hello;
    // No Welcome has been sent: the view is Connected as soon as the Hello is through.
    viewIs (Link::State::Connected);
}

TEST_F (LinkSession, WelcomeAndControlDriveTheViewAndTheAudioSwitch)
{
    startLink();
    ASSERT_TRUE (app.accept());
    ASSERT_FALSE (app.handshake().empty());

    // An early Control neither switches audio on nor ends the session; the Welcomes below still
    // arrive on the same connection.
    app.sendFrame (4, R"({"audio":true})"); // before any Welcome
    viewIs (Link::State::Refused, "");
    EXPECT_FALSE (capture.switches().audio);

    // A refusing Welcome leaves the connection open too, so a later accepting one can turn the
    // view back to Connected.
    app.sendWelcome (false, "0123456789abcdef0123456789abcdef", "busy");
    viewIs (Link::State::Refused, "busy");
    app.sendWelcome (true);
    viewIs (Link::State::Connected);
    app.sendFrame (4, R"({"audio":true})");
    viewIs (Link::State::Measuring);
    EXPECT_TRUE (capture.switches().audio);

    app.sendFrame (4, R"({"offline":true})"); // only offline: audio unchanged
    // The offline switch changes nothing in the view, so the wait is on the switch itself.
    EXPECT_TRUE (viewBecomes ([&] (const Link::View&) { return capture.switches().offline; }));
    EXPECT_TRUE (capture.switches().audio);
    EXPECT_EQ (link->currentView().state, Link::State::Measuring);

    // The Control sent after this frame taking effect shows that the reader went on past it.
    app.sendFrame (9, "unknown frame types are skipped");
    app.sendFrame (4, R"({"audio":false})");
    viewIs (Link::State::Connected);
    EXPECT_FALSE (capture.switches().audio);
    EXPECT_EQ (idChanges.load(), 0);
}

TEST_F (LinkSession, ANewIdInAWelcomeIsKeptAndReportedOnce)
{
    startLink();
    connectAndWelcome();
    viewIs (Link::State::Connected);
    app.sendWelcome (true, "ffffffffffffffffffffffffffffffff");
    EXPECT_TRUE (viewBecomes ([&] (const Link::View&) { return link->currentId() == "ffffffffffffffffffffffffffffffff"; }));
    app.sendWelcome (true, "ffffffffffffffffffffffffffffffff");
    // Frames are handled in order, so once the view is Measuring the repeated Welcome has been
    // dealt with and the count of changes is final.
    app.sendFrame (4, R"({"audio":true})");
    viewIs (Link::State::Measuring);
    EXPECT_EQ (idChanges.load(), 1);
}

// The id travels in the Hello, so a new one needs a new session.
TEST_F (LinkSession, SetIdDuringASessionReconnectsAtOnceWithTheNewId)
{
    startLink();
    connectAndWelcome();
    viewIs (Link::State::Connected);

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
    viewIs (Link::State::Measuring);
    EXPECT_TRUE (capture.switches().audio);

    // Closed without a Bye: the view goes back to Searching and loses its reason and version.
    app.closeConnection();
    viewIs (Link::State::Searching, "", "");
    // The switch is waited for separately, as the view may change before it does.
    EXPECT_TRUE (viewBecomes ([&] (const Link::View&) { return ! capture.switches().audio; }));
}

// The view ends as it does when the format is refused before the Hello, but here a session is
// running, so the application also gets a Bye with the reason.
TEST_F (LinkSessionRealTime, AFormatNoSessionCarriesEndsTheSessionAsARefusedHelloWould)
{
    startLink();
    connectAndWelcome (true);
    viewIs (Link::State::Measuring);

    prepare (768000.0, 2, 512); // a re-prepare mid-session, beyond the highest rate
    std::uint16_t type = 0;
    std::string payload;
    bool bye = false;
    // Audio and other frames may come before the Bye. Each one overwrites the payload, so after
    // the loop it holds the Bye's.
    while (! bye && app.nextFrame (type, payload))
        bye = type == 7;
    ASSERT_TRUE (bye);
    EXPECT_NE (payload.find (R"("reason":"format")"), std::string::npos) << payload;
    viewIs (Link::State::Refused, "format");
    EXPECT_TRUE (app.closedWithin (5000));
    EXPECT_TRUE (viewBecomes ([&] (const Link::View&) { return ! capture.switches().audio; }));
}

TEST_F (LinkSession, MalformedFramesEndInAProtocolFailureWithTheirDetail)
{
    struct Case
    {
        std::uint16_t type;
        std::string payload;
        std::string detail;
    };
    // Types 1, 3 and 5 fail whatever they carry, because of their direction. The others fail on
    // content: an id of the wrong form, a number for a boolean, a byte that UTF-8 never uses, and
    // a keep-alive with one byte of payload where it may have none.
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
        viewIs (Link::State::Connected);
        app.sendFrame (c.type, c.payload);
        const auto bye = app.waitFor (7);
        ASSERT_TRUE (bye.has_value());
        // Compared as a whole, so the order of the keys and the exact wording of the detail are
        // fixed.
        EXPECT_EQ (*bye, R"({"reason":"protocol","detail":")" + c.detail + R"("})");
        viewIs (Link::State::Failed, "protocol");
        link.reset();
    }
}

// The reason decides the ending: "quit" sends the Link back to Searching, while "protocol" is a
// failure that stays in the view.
TEST_F (LinkSession, ByeFromTheApplication)
{
    startLink();
    connectAndWelcome();
    app.sendFrame (7, R"({"reason":"quit"})");
    viewIs (Link::State::Searching, "", "");

    link.reset();
    startLink();
    connectAndWelcome();
    app.sendFrame (7, R"({"reason":"protocol","detail":"x"})");
    viewIs (Link::State::Failed, "protocol");
    std::size_t more = 99;
    EXPECT_TRUE (app.closedWithin (5000, &more));
    EXPECT_EQ (more, 0u) << "no Bye is sent back";
}

// The Link may find the Bye and the end of the stream at the same moment. It has to read the Bye
// first: a close alone would leave the view Searching instead of Refused or Failed.
TEST_F (LinkSession, AByeRightBeforeTheCloseStillDecidesTheEnding)
{
    const std::pair<std::string, Link::View> cases[] = {
        { R"({"reason":"limit"})", { Link::State::Refused, "limit", "2.1" } },
        { R"({"reason":"protocol"})", { Link::State::Failed, "protocol", "2.1" } },
    };
    for (const auto& [bye, view] : cases)
    {
        SCOPED_TRACE (bye);
        startLink();
        connectAndWelcome();
        viewIs (Link::State::Connected);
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
    viewIs (Link::State::Connected);
    // Keep reading, send nothing: 5 s on the Link's clock.
    const auto bye = app.waitFor (7, 10000);
    ASSERT_TRUE (bye.has_value());
    EXPECT_EQ (*bye, R"({"reason":"timeout","detail":""})");
    // The cause is told only to the application; the view looks as it does after a plain close.
    viewIs (Link::State::Searching, "", "");
}

TEST_F (LinkSession, StatusFromTheProcessorReachesTheApplication)
{
    startLink();
    connectAndWelcome();
    viewIs (Link::State::Connected);
    link->setName ("Renamed");
    const auto status = app.waitFor (3);
    ASSERT_TRUE (status.has_value());
    // The Status carries the changed field alone, not the whole identity.
    EXPECT_EQ (*status, R"({"name":"Renamed"})");
}
