/*
 * Runs a table of conformance checks against a running application, each playing one or more
 * bridges through BridgeClient and returning a verdict with its evidence. runChecks() picks rows
 * from the table and runs them one after another. Most checks begin with open(), which connects,
 * authenticates, sends a Hello and waits for the answer, and then look at what the application
 * does next; the streaming ones hand a block source to stream(). Checks share no state but the
 * application itself, and the connections a check opens close when its sessions go out of scope.
 */
#include "Checks.h"

#include "BridgeClient.h"
#include "StreamedFile.h"

#include "proto/SessionMessages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace conform
{

using namespace bridge::proto;

namespace
{
    constexpr int answerMs = 5000; ///< how long the kit waits for a Welcome or a Control
    constexpr std::uint16_t byType (FrameType type) { return static_cast<std::uint16_t> (type); }

    std::string ms (double value)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%.1f ms", value);
        return text;
    }

    // The last member, the notes, starts empty; checks that have remarks add them to the result
    // afterwards, and these do not change the verdict.
    CheckResult pass (const char* name, std::string evidence) { return { name, true, std::move (evidence), {} }; }
    CheckResult fail (const char* name, std::string evidence) { return { name, false, std::move (evidence), {} }; }

    /** Whether the application closed after something it need not close for,
        said as a note: good practice that no Bridge waits for. */
    Note closingNote (const char* name, const char* after, const BridgeClient::Ending& ending)
    {
        // The 2000 ms in the text is fixed, so the ending passed in has to come from watchEnding
        // (2000).
        return { name, ending.closedAfterMs ? "closed " + ms (*ending.closedAfterMs) + " after " + after
                                            : std::string ("still open 2000 ms after ") + after };
    }

    std::string connectFailure (const BridgeClient& client)
    {
        switch (client.connection())
        {
            case bridge::ConnectResult::Refused: return "the connection was refused";
            case bridge::ConnectResult::NoAnswer: return "the connection was not accepted within 2 s";
            default: return "the connection failed";
        }
    }

    // The phrases are fragments that callers place after "with", as in "the challenge came in 3.2
    // ms with a malformed challenge".
    const char* challengeWord (ChallengeResult result)
    {
        switch (result)
        {
            case ChallengeResult::Agreed: return "agreed";
            case ChallengeResult::Malformed: return "a malformed challenge";
            case ChallengeResult::WrongProof: return "a server proof that does not verify with the discovery file's secret";
            case ChallengeResult::AppOutdated: return "no common version (the application is older)";
            case ChallengeResult::BridgeOutdated: return "no common version (the bridge is older)";
            case ChallengeResult::WrongVersion: return "a chosen version the bridge did not offer";
        }
        return "?";
    }

    /** A bridge through handshake and Hello, up to the application's Welcome. */
    struct Session
    {
        // Held by pointer because a BridgeClient can be neither copied nor moved, while a Session
        // is returned by value and kept in vectors.
        std::unique_ptr<BridgeClient> client;
        std::optional<Welcome> welcome;
        std::optional<Bye> bye; ///< when the application answered the Hello with a Bye
        std::string problem;    ///< why there is neither
        double welcomeMs = 0.0;
    };

    // Ends with a Welcome, a Bye or a problem text. A Welcome may still be a refusal, so a caller
    // that needs a working session must test welcome->accept as well.
    Session open (const Discovery& app, const Hello& hello)
    {
        Session session;
        session.client = std::make_unique<BridgeClient> (app.port);
        auto& client = *session.client;
        if (! client.connected())
        {
            session.problem = connectFailure (client);
            return session;
        }
        if (! client.handshake (app.secret) || ! client.sendHello (hello))
        {
            session.problem = "the handshake did not go through";
            return session;
        }

        // The clock starts once the Hello is out, so welcomeMs leaves out connecting and the
        // handshake.
        const auto start = nowMs();
        for (;;)
        {
            // One deadline covers all the frames read here. Other frame types are passed over and
            // do not renew it, and a negative remainder becomes 0, which still yields a buffered
            // message.
            const auto left = static_cast<int> (start + answerMs - nowMs());
            const auto frame = client.nextMessage (std::max (left, 0));
            if (! frame)
            {
                // nextMessage() returns nothing for a close as well as for silence; closedNow()
                // tells which of the two to report.
                session.problem = client.closedNow() ? "the application closed the connection after the Hello"
                                                     : "no Welcome within " + std::to_string (answerMs) + " ms of the Hello";
                return session;
            }

            std::string error;
            if (frame->type == byType (FrameType::Bye))
            {
                Bye bye;
                if (readBye (frame->payload.data(), frame->payload.size(), bye, error))
                    session.bye = bye;
                else
                    session.problem = "a malformed Bye: " + error;
                return session;
            }
            if (frame->type == byType (FrameType::Welcome))
            {
                Welcome welcome;
                if (! readWelcome (frame->payload.data(), frame->payload.size(), welcome, error))
                {
                    session.problem = "a malformed Welcome: " + error;
                    return session;
                }
                session.welcome = welcome;
                session.welcomeMs = nowMs() - start;
                return session;
            }
        }
    }

    /** Waits for a Control that sets audio to `on`; how long it took, or nothing. */
    std::optional<double> awaitAudio (BridgeClient& client, bool on, int limitMs)
    {
        const auto start = nowMs();
        for (;;)
        {
            const auto left = static_cast<int> (start + limitMs - nowMs());
            const auto frame = client.nextMessage (std::max (left, 0));
            if (! frame)
                return std::nullopt;

            Control control;
            std::string error;
            // Other frames, unreadable Controls and Controls that do not match are consumed and
            // dropped, so nothing that arrives before the awaited one can be examined later.
            if (frame->type == byType (FrameType::Control) && readControl (frame->payload.data(), frame->payload.size(), control, error)
                && control.audio == on)
                return nowMs() - start;
        }
    }

    /** A stereo test block: a slow ramp, different in each channel. */
    std::vector<float> testBlock (std::uint64_t frame, std::uint32_t frames)
    {
        // Samples are interleaved, left at even and right at odd positions: 128 frames give 256
        // floats. The code makes sine waves at a quarter of full scale, 220 Hz on the left and 330
        // Hz on the right.
        std::vector<float> samples (frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            // Time comes from the absolute frame number, so separate calls join without a break:
            // the block at frame 128 goes on exactly where the block at frame 0 ended.
            const auto t = static_cast<double> (frame + i) / 48000.0;
            samples[2 * i] = static_cast<float> (0.25 * std::sin (2.0 * 3.141592653589793 * 220.0 * t));
            samples[2 * i + 1] = static_cast<float> (0.25 * std::sin (2.0 * 3.141592653589793 * 330.0 * t));
        }
        return samples;
    }

    // Stops after the challenge and never sends a proof; the connection simply closes when the
    // client goes out of scope.
    CheckResult checkChallenge (const Discovery& app)
    {
        const char* name = "challenge within 2000 ms, with a valid proof and a version in range";
        BridgeClient client (app.port);
        if (! client.connected())
            return fail (name, connectFailure (client));

        // The defaults offer version 1 alone and wait 2000 ms, the figure that the failure text
        // repeats.
        const auto took = client.greet();
        if (! took)
            return fail (name, "no challenge within 2000 ms of the greeting");

        const auto result = client.check (app.secret);
        if (result != ChallengeResult::Agreed)
            return fail (name, "the challenge came in " + ms (*took) + " with " + challengeWord (result));
        return pass (name, "challenge in " + ms (*took) + ", version " + std::to_string (client.chosenVersion()) + ", server proof verified");
    }

    CheckResult checkWrongProof (const Discovery& app)
    {
        const char* name = "a wrong client proof closes the connection, with nothing sent but a Bye";
        BridgeClient client (app.port);
        // The challenge has to agree first, so that the spoiled proof is the only thing wrong with
        // this attempt.
        if (! client.connected() || ! client.greet() || client.check (app.secret) != ChallengeResult::Agreed)
            return fail (name, "no agreed challenge to answer");

        client.prove (app.secret, true);
        // The watch gathers everything before judging. Extra frames or stray bytes fail the check
        // even when the connection closed promptly, since a close does not undo a session that was
        // begun.
        const auto ending = client.watchEnding (2000);
        // A Bye is a courtesy; anything else is a session for a bridge that never proved itself.
        if (ending.otherFrames > 0 || ending.strayBytes > 0)
            return fail (name, "after a wrong proof the application sent " + std::to_string (ending.otherFrames) + " frames other than a Bye and "
                                   + std::to_string (ending.strayBytes) + " bytes that made no frame");
        if (! ending.closedAfterMs)
            return fail (name, "the connection was still open 2000 ms after a wrong proof");
        return pass (name, "closed " + ms (*ending.closedAfterMs) + " after the wrong proof, " + (ending.byes > 0 ? "after a Bye" : "nothing sent"));
    }

    /** A version the application does not speak by its discovery file, for a
        greeting with none in common; nothing when it speaks them all. */
    std::optional<std::uint16_t> versionOutside (const Discovery& app)
    {
        // The top of the range is tried first: an application speaking 1 to 1 is offered 65535,
        // one speaking 3 to 65535 is offered 2, and one speaking 1 to 65535 leaves nothing to
        // offer.
        if (app.protocolHighest < 65535)
            return std::uint16_t { 65535 };
        // Requiring more than 1 keeps the result from being 0, which in a challenge stands for no
        // common version and so is no version to offer.
        if (app.protocolLowest > 1)
            return static_cast<std::uint16_t> (app.protocolLowest - 1);
        return std::nullopt;
    }

    /** What is wrong with the application's answer to a greeting that offers
        only `version`, which it does not speak; empty when nothing is. The
        bridge ends such an attempt itself, so the answer is all it relies on:
        version 0, a proof that verifies, and the range the application really
        speaks, which tells the user which side is outdated. */
    std::string noCommonVersionProblem (const Discovery& app, std::uint16_t version)
    {
        BridgeClient client (app.port);
        if (! client.connected())
            return connectFailure (client);

        const auto offered = "a greeting offering only version " + std::to_string (version);
        // The same number as lowest and highest makes a range of one version.
        if (! client.greet (version, version))
            return "no challenge within 2000 ms of " + offered;
        if (client.chosenVersion() != 0)
            return "after " + offered + ", the application chose version " + std::to_string (client.chosenVersion());

        const auto result = client.check (app.secret);
        // Both verdicts of no common version are accepted here; which side is the older one is
        // left to the range comparison that follows.
        if (result != ChallengeResult::AppOutdated && result != ChallengeResult::BridgeOutdated)
            return "after " + offered + ", the challenge came with " + challengeWord (result);

        const auto [lowest, highest] = client.offeredRange();
        if (lowest != app.protocolLowest || highest != app.protocolHighest)
            return "after " + offered + ", the challenge gave the range " + std::to_string (lowest) + " to " + std::to_string (highest)
                   + " where the discovery file says " + std::to_string (app.protocolLowest) + " to " + std::to_string (app.protocolHighest);
        return {};
    }

    // Holds one established session, the anchor, open while two other connections misbehave: one
    // offers a foreign version, the other sends a broken greeting. The check fails if the first is
    // answered wrongly or if the anchor is closed on account of either.
    CheckResult checkNoCommonVersion (const Discovery& app)
    {
        const char* name = "a greeting with no version in common gets version 0 and the application's range; other bridges go on";
        auto anchor = open (app, plainHello ("conform anchor"));
        if (! anchor.welcome)
            return fail (name, "no session to watch: " + anchor.problem);

        // This text stands when versionOutside() finds nothing to offer; the malformed greeting is
        // tried all the same.
        std::string evidence = "the application speaks every version, so no greeting lacks one in common";
        if (const auto version = versionOutside (app))
        {
            if (const auto problem = noCommonVersionProblem (app, *version); ! problem.empty())
                return fail (name, problem);
            evidence = "a greeting offering only version " + std::to_string (*version) + " got version 0 with the range "
                       + std::to_string (app.protocolLowest) + " to " + std::to_string (app.protocolHighest) + " and a valid proof";
        }
        anchor.client->sendKeepAlive(); // the anchor stays as lively as a Bridge while the kit watches

        BridgeClient malformed (app.port);
        // The range 1 to 1 is the ordinary one, so the wrong first byte alone makes this greeting
        // malformed.
        if (! malformed.connected() || ! malformed.sendGreeting (1, 1, true))
            return fail (name, "a malformed greeting could not be sent: " + connectFailure (malformed));
        // The result is built early so that the note can be attached to it; its evidence is filled
        // in at the end, when the anchor is known to have survived.
        auto result = pass (name, "");
        result.notes.push_back (closingNote ("closing after a malformed greeting (good practice; no Bridge sends one)", "it",
                                             malformed.watchEnding (2000)));

        // The watch above may have lasted 2 s, so the anchor speaks again before its connection is
        // examined.
        anchor.client->sendKeepAlive();
        if (anchor.client->closedNow())
            return fail (name, "the established session was closed meanwhile");
        result.evidence = evidence + "; after it and a malformed greeting the established session went on";
        return result;
    }

    CheckResult checkWelcomeAndControls (const Discovery& app)
    {
        const char* name = "a Welcome after the Hello, then Controls that switch audio on";
        auto session = open (app, plainHello ("conform welcome"));
        // Both ways of turning a bridge away fail here: a Bye in place of the Welcome, and further
        // down a Welcome that does not accept.
        if (! session.welcome)
            return fail (name, session.bye ? "the Hello was answered with a Bye \"" + session.bye->reason + "\"" : session.problem);
        if (! session.welcome->accept)
            return fail (name, "the Welcome refused the bridge (\"" + session.welcome->reason.value_or ("") + "\")");

        // Counted from when open() returned, so the evidence gives this time as so much later than
        // the Welcome and not as a total since the Hello.
        const auto on = awaitAudio (*session.client, true, answerMs);
        if (! on)
            return fail (name, "Welcome in " + ms (session.welcomeMs) + ", but no Control switched audio on within " + std::to_string (answerMs) + " ms");
        return pass (name, "Welcome in " + ms (session.welcomeMs) + " (id " + session.welcome->id + "), audio switched on " + ms (*on) + " later");
    }

    // Silent means without messages: the bridge still sends a keep-alive about once a second, and
    // any frame from the application, keep-alives included, ends a silence. The verdict compares
    // the longest gap with 5000 ms, so quietSeconds has to be well above 5 for the check to be
    // able to fail.
    CheckResult checkKeepAlive (const Discovery& app, const Options& options)
    {
        const char* name = "a frame at least every 5000 ms while the bridge stays silent";
        auto session = open (app, plainHello ("conform silent"));
        if (! session.welcome)
            return fail (name, session.problem);

        auto& client = *session.client;
        const auto end = nowMs() + options.quietSeconds * 1000.0;
        double longest = 0.0;
        double lastFrame = nowMs();
        double lastKeepAlive = nowMs();
        while (nowMs() < end)
        {
            if (nowMs() - lastKeepAlive >= 1000.0)
            {
                client.sendKeepAlive();
                lastKeepAlive = nowMs();
            }
            // The short wait brings the loop round about every 100 ms, often enough to keep the
            // one-second keep-alive on time.
            if (client.next (100))
                lastFrame = nowMs();
            // Measured on every pass and not only when a frame arrives, so a silence that lasts to
            // the end counts too: a last frame at 3000 ms of a 10000 ms watch gives about 7000 ms.
            longest = std::max (longest, nowMs() - lastFrame);
            if (client.closedNow())
                return fail (name, "the application closed the connection");
        }

        const auto evidence = "longest silence " + ms (longest) + " over " + ms (options.quietSeconds * 1000.0);
        return longest <= 5000.0 ? pass (name, evidence) : fail (name, evidence);
    }

    /** The longest the socket may take nothing while the kit streams: an
        application that reads keeps it far shorter, one that stopped reading
        goes past it, however long the stream. */
    constexpr double stallLimitMs = 1000.0;

    /** More than the socket buffers at both ends hold, however large a system
        makes them: a socket that takes this much more once the stream's time
        is up shows that the application was still reading at that time. */
    constexpr std::size_t beyondBuffers = std::size_t { 32 } << 20;

    struct Streamed
    {
        // Grows by 128 for each block requested from the source, before the socket has taken it.
        std::uint64_t frames = 0;
        double longestStallMs = 0.0;
        bool stoppedTaking = false; ///< the socket took nothing for longer than the limit
        bool closed = false;
    };

    /** Streams the blocks `nextBlock` makes, as fast as the socket takes them
        or in real time, for `seconds`, reading what arrives meanwhile. At
        full rate the stream goes on past its time until the socket has taken
        more than any buffers hold, or a stall passes the limit: so an
        application that stops reading is caught whenever it stopped, not only
        when it stopped early enough for its stall to reach the limit in time. */
    Streamed stream (BridgeClient& client, double seconds, const std::function<bool (Bytes&, std::uint32_t sequence)>& nextBlock, bool realTime)
    {
        // Each pass tests for a stall or the end, makes a block if one is wanted, sends what the
        // socket takes, then reads and discards what came in. Both directions are served by this
        // one loop, so neither can hold up the other for long.
        Streamed streamed;
        Bytes out;
        std::size_t offset = 0;
        std::uint32_t sequence = 0;
        const auto start = nowMs();
        double lastProgress = start;
        bool more = true;
        bool stalled = false;
        // In real time no extra bytes are required after the time is up; at full rate it is 32
        // MiB, 33554432 bytes.
        const std::size_t tailBytes = realTime ? 0 : beyondBuffers;
        std::size_t takenSinceTimeUp = 0;

        for (;;)
        {
            const auto now = nowMs();
            // Taken before the limit test, so a stall that ends the stream is also the longest one
            // reported.
            streamed.longestStallMs = std::max (streamed.longestStallMs, now - lastProgress);
            if (now - lastProgress > stallLimitMs)
            {
                streamed.stoppedTaking = true;
                break;
            }
            const bool timeUp = now - start >= seconds * 1000.0;
            // A finished source ends the stream once its last byte is sent. Otherwise time ends
            // it, but not in the middle of a stall: a stalled socket has to take bytes again or
            // run into the limit above, even when the required tail is 0.
            if ((! more && offset >= out.size()) || (timeUp && ! stalled && takenSinceTimeUp >= tailBytes))
                break;

            const bool due = ! realTime || static_cast<double> (streamed.frames) / 48.0 <= now - start;
            // A new block is made only when the previous one has gone out whole; clearing the
            // buffer sooner would cut a frame in two and put the receiver out of step.
            if (more && offset >= out.size() && due)
            {
                out.clear();
                offset = 0;
                // When the source returns false, whatever it left in the buffer is still sent,
                // because the end test waits for offset to reach the end.
                more = nextBlock (out, sequence++);
                streamed.frames += 128;
            }

            const auto before = offset;
            // closedNow() also does the reading, at most 4 chunks of 64 KiB a pass, and puts what
            // arrives into the client's reader.
            if (! client.sendSome (out, offset) || client.closedNow())
            {
                streamed.closed = true;
                break;
            }
            // Only bytes taken in passes that began after the time was up count towards the tail.
            takenSinceTimeUp += timeUp ? offset - before : 0;
            // A stall needs bytes waiting that the socket did not take. An empty buffer between
            // two real-time blocks counts as progress, so waiting for the next block never looks
            // like a stall.
            stalled = offset == before && offset < out.size();
            if (! stalled)
                lastProgress = nowMs();
            // A timeout of 0 takes frames from the reader alone and returns nothing once it is
            // empty, so this ends without waiting for the network.
            while (client.next (0)) // every frame already read, so what arrives never piles up
            {
            }
            // The pauses keep the loop from spinning while the socket is full or the next block is
            // not yet due. At full rate, with the socket taking data, there is no pause.
            if (stalled)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            else if (realTime && ! due)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return streamed;
    }

    CheckResult checkFullRate (const Discovery& app, const Options& options)
    {
        const char* name = "reading keeps up while a bridge streams at full rate";
        auto session = open (app, plainHello ("conform full rate"));
        if (! session.welcome || ! session.welcome->accept)
            return fail (name, session.welcome ? "the Welcome refused the bridge" : session.problem);
        // The result is not used: the stream starts after the Control or after 5000 ms without
        // one. Whether audio gets switched on is judged by checkWelcomeAndControls().
        awaitAudio (*session.client, true, answerMs);

        std::uint64_t frame = 0;
        const auto start = nowMs();
        // Sequence and position advance together, block n starting at frame 128 * n, and only
        // block 0 carries the restart mark. The source never runs out, so the time and its tail, a
        // stall or a close end the stream.
        const auto streamed = stream (*session.client, options.streamSeconds, [&] (Bytes& out, std::uint32_t sequence) {
            const auto block = testBlock (frame, 128);
            BridgeClient::appendAudio (out, sequence, frame, 128, 2, sequence == 0, block.data());
            frame += 128;
            return true;
        }, false);

        char took[32];
        std::snprintf (took, sizeof took, "%.1f s", (nowMs() - start) / 1000.0);
        // Whole seconds by integer division: 100000 frames are reported as 2 s of audio.
        const auto evidence = std::to_string (streamed.frames) + " frames (" + std::to_string (streamed.frames / 48000) + " s of audio) in "
                              + took + ", longest stall " + ms (streamed.longestStallMs);
        if (streamed.closed)
            return fail (name, "the application closed the connection after " + evidence);
        if (streamed.stoppedTaking)
            return fail (name, "the application stopped reading: the socket took nothing for over " + ms (stallLimitMs) + " after " + evidence);
        return pass (name, evidence);
    }

    CheckResult checkHelloLimits (const Discovery& app)
    {
        const char* name = "Hellos at the limits are answered with a Welcome";
        // The longest texts a Bridge sends, and the emptiest Hello: a host
        // that gives neither its name nor the track's.
        auto longest = plainHello ("");
        // Adds whole characters while three more bytes fit, so the name ends at or up to two bytes
        // below the limit; a limit of 100 would give 33 signs, 99 bytes.
        for (std::size_t i = 0; longest.name.size() + 3 <= limits::name; ++i)
            longest.name += "\xe2\x99\xaa"; // a note sign: three bytes, so the cut falls inside characters
        longest.hostName = std::string (limits::hostName, 'h');

        auto sparse = plainHello ("");
        sparse.hostName.clear();

        std::string evidence;
        for (const auto* hello : { &longest, &sparse })
        {
            // Declared inside the loop, so the first session is closed before the second Hello is
            // sent.
            const auto session = open (app, *hello);
            const char* what = hello == &longest ? "longest texts" : "no host or track name";
            if (! session.welcome)
                return fail (name, std::string (what) + ": " + (session.bye ? "answered with a Bye \"" + session.bye->reason + "\"" : session.problem));
            // A refusal passes too: the check asks only that the Hello is answered with a Welcome,
            // and the evidence records which kind it was.
            evidence += std::string (evidence.empty() ? "" : "; ") + what + ": " + (session.welcome->accept ? "accepted" : "refused with \"" + session.welcome->reason.value_or ("") + "\"");
        }
        return pass (name, evidence);
    }

    CheckResult checkRestartsGapsJumps (const Discovery& app)
    {
        const char* name = "audio restarts, gaps and jumps keep the session";
        auto session = open (app, plainHello ("conform jumps"));
        if (! session.welcome || ! session.welcome->accept)
            return fail (name, session.welcome ? "the Welcome refused the bridge" : session.problem);
        awaitAudio (*session.client, true, answerMs);

        // A start, a gap without a restart mark, a jump back with one, a
        // restart in place, and a jump far ahead.
        const struct { std::uint64_t frame; bool restart; } blocks[] = {
            { 0, true }, { 128, false }, { 256, false }, { 48000, false }, { 48128, false },
            { 1024, true }, { 1152, false }, { 1152, true }, { 1280, false }, { 480000000, true }, { 480000128, false },
        };
        // All blocks go out in one send, with sequence numbers running from 0 to 10 without a
        // break. Only positions and restart marks are irregular: after the block at 256 the
        // position 384 would follow, but the next block is at 48000, while 1152 comes twice, the
        // second time as a restart.
        Bytes out;
        std::uint32_t sequence = 0;
        for (const auto& block : blocks)
        {
            const auto samples = testBlock (block.frame, 128);
            BridgeClient::appendAudio (out, sequence++, block.frame, 128, 2, block.restart, samples.data());
        }
        if (! session.client->send (out))
            return fail (name, "the audio could not be sent");

        // Being sent proves nothing about how the blocks were received, so the application gets
        // 1500 ms to object. A Bye fails at once with its raw payload as evidence; other messages
        // are passed over.
        const auto until = nowMs() + 1500.0;
        while (nowMs() < until)
        {
            if (const auto frame = session.client->nextMessage (static_cast<int> (std::max (until - nowMs(), 0.0))); frame && frame->type == byType (FrameType::Bye))
                return fail (name, "the application answered with a Bye: " + frame->payload);
        }
        session.client->sendKeepAlive();
        if (session.client->closedNow())
            return fail (name, "the application closed the connection");
        return pass (name, std::to_string (std::size (blocks)) + " frames with 2 gaps, 2 jumps and 4 restarts: the session went on");
    }

    // The refusal may come as a Bye or as a Welcome that does not accept; both count when the
    // reason is "limit". An accepting Welcome never does, whatever its reason.
    bool refusedForLimit (const Session& session)
    {
        return (session.bye && session.bye->reason == "limit") || (session.welcome && ! session.welcome->accept && session.welcome->reason == "limit");
    }

    // Meant for sessions that were not accepted: it does not look at accept, so an accepted one
    // would be described as refused.
    std::string refusalOf (const Session& session)
    {
        if (session.bye)
            return "a Bye \"" + session.bye->reason + "\"";
        if (session.welcome)
            return "refused with \"" + session.welcome->reason.value_or ("") + "\"";
        return session.problem;
    }

    /** A bridge that arrives after one left: welcomed at once, or, while the
        application is still letting go of the one that left, within 2 s. */
    Session arriveAfterBye (const Discovery& app, int& attempts)
    {
        const auto until = nowMs() + 2000.0;
        for (;;)
        {
            // Counted through the reference so that the caller can report how many tries it took,
            // even when the last one failed.
            ++attempts;
            auto session = open (app, plainHello ("conform after bye"));
            // Only a refusal for the limit is worth another try; any other outcome is returned at
            // once. The time is tested after the attempt, so there is always at least one, and the
            // last may finish later than 2 s.
            if (! refusedForLimit (session) || nowMs() >= until)
                return session;
            // The refused session is closed at the end of this pass, before the next attempt, so
            // the retries do not pile up connections of their own.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    CheckResult checkByeFromBridge (const Discovery& app, const Options& options)
    {
        const char* name = "after a bridge's Bye the application no longer counts it: the next bridge is welcomed";

        // Bridges up to the application's limit, when it has one within
        // --bridges: a bridge that it still counted would then keep the next out.
        std::vector<Session> held;
        bool atLimit = false;
        // With --bridges at 8 and an application that takes 3, this holds 3 sessions and stops at
        // the fourth, which is refused. Without a limit in reach it stops at 8, and the later
        // welcome says less, as there was room anyway.
        while (static_cast<int> (held.size()) < options.bridges && ! atLimit)
        {
            auto session = open (app, plainHello ("conform bye " + std::to_string (held.size() + 1)));
            atLimit = refusedForLimit (session);
            // Only a refusal for the limit is an acceptable way to be turned away here; anything
            // else ends the check.
            if (! atLimit && ! (session.welcome && session.welcome->accept))
                return fail (name, "bridge " + std::to_string (held.size() + 1) + ": " + refusalOf (session));
            if (! atLimit)
                held.push_back (std::move (session));
        }
        // Also guards the lines below, since back() and pop_back() must not be called on an empty
        // vector.
        if (held.empty())
            return fail (name, "the first bridge was refused with \"limit\"");

        // The one that leaves says Bye and closes, as a Bridge does.
        auto leaving = std::move (held.back());
        // The others stay in held and connected to the end of the check, so one place at most has
        // become free for the newcomer.
        held.pop_back();
        leaving.client->sendJson (FrameType::Bye, byeJson ("removed", ""));
        auto result = pass (name, "");
        // The kit watches before it closes its own end, so a close seen here is the application's
        // doing. Staying open is only noted and fails nothing.
        result.notes.push_back (closingNote ("closing after a bridge's Bye (good practice; the Bridge closes itself)", "the Bye",
                                             leaving.client->watchEnding (2000)));
        // Destroying the client closes the socket, and this comes before the next bridge tries to
        // join.
        leaving.client.reset();

        int attempts = 0;
        const auto next = arriveAfterBye (app, attempts);
        // The one that left is no longer in held, hence the added 1.
        const auto before = std::to_string (held.size() + 1) + " bridges welcomed" + (atLimit ? ", the next refused with \"limit\"" : "");
        if (! (next.welcome && next.welcome->accept))
            return fail (name, before + "; after one left with a Bye, the next bridge got " + refusalOf (next)
                                   + (attempts > 1 ? " in " + std::to_string (attempts) + " attempts over 2 s" : ""));
        result.evidence = before + "; after one left with a Bye, the next bridge was welcomed"
                          + (attempts > 1 ? " at attempt " + std::to_string (attempts) : "");
        return result;
    }

    CheckResult checkManyBridges (const Discovery& app, const Options& options)
    {
        const char* name = "many bridges at once: each is welcomed, or refused with \"limit\"";
        // Keeps every session, refused ones included, so that all the connections are open
        // together; dropping each after its turn would test one bridge at a time.
        std::vector<Session> sessions;
        int welcomed = 0, limited = 0;
        for (int i = 0; i < options.bridges; ++i)
        {
            sessions.push_back (open (app, plainHello ("conform bridge " + std::to_string (i + 1))));
            const auto& session = sessions.back();
            if (session.welcome && session.welcome->accept)
                ++welcomed;
            else if (session.bye && session.bye->reason == "limit")
                ++limited;
            else if (session.welcome && session.welcome->reason == "limit")
                ++limited;
            else
                return fail (name, "bridge " + std::to_string (i + 1) + ": " + (session.bye ? "a Bye \"" + session.bye->reason + "\"" : session.welcome ? "refused with \"" + session.welcome->reason.value_or ("") + "\"" : session.problem));
        }

        // A second round once all have tried to join: a bridge welcomed early could have been
        // dropped to make room for a later one, which its own Welcome would not show.
        for (std::size_t i = 0; i < sessions.size(); ++i)
            if (sessions[i].welcome && sessions[i].welcome->accept)
            {
                sessions[i].client->sendKeepAlive();
                if (sessions[i].client->closedNow())
                    return fail (name, "welcomed bridge " + std::to_string (i + 1) + " was closed while the others joined");
            }

        auto evidence = std::to_string (welcomed) + " of " + std::to_string (options.bridges) + " welcomed and still connected";
        if (limited > 0)
            evidence += ", " + std::to_string (limited) + " refused with \"limit\"";
        // Limits are allowed, but refusing everyone is not: 3 welcomed and 5 limited passes, 0 and
        // 8 fails.
        return welcomed > 0 ? pass (name, evidence) : fail (name, evidence);
    }

    CheckResult checkAudioFile (const Discovery& app, const Options& options)
    {
        const char* name = "a file streamed as a track";
        StreamedFile file (options.audioFile);
        if (! file.isOpen())
            return fail (name, "cannot read " + options.audioFile + " as audio (" + file.problem() + ")");

        // The Hello has to describe the audio that follows, so the file's own channels and rate
        // replace the defaults of plainHello().
        auto hello = plainHello (file.trackName());
        hello.channels = file.channels();
        hello.rate = file.rate();
        auto session = open (app, hello);
        if (! session.welcome || ! session.welcome->accept)
            return fail (name, session.welcome ? "the Welcome refused the track" : session.problem);
        awaitAudio (*session.client, true, answerMs);

        // The extra second lets the file run out before the time does, so that the stream normally
        // ends with the last block sent and not cut short.
        const auto streamed = stream (*session.client, file.seconds() + 1.0, [&] (Bytes& out, std::uint32_t sequence) {
            return file.appendBlock (out, sequence);
        }, true);
        if (streamed.closed)
            return fail (name, "the application closed the connection");
        if (streamed.stoppedTaking)
            return fail (name, "the application stopped reading after " + std::to_string (file.framesSent()) + " frames of " + options.audioFile);
        return pass (name, options.audioFile + ": " + std::to_string (file.framesSent()) + " frames streamed in real time as \"" + file.trackName() + "\"");
    }

    struct Check
    {
        const char* id;
        // A plain function pointer, so rows can hold only functions and lambdas without captures;
        // the lambdas in the table adapt checks that take no options.
        CheckResult (*run) (const Discovery&, const Options&);
    };

    // The order here is the order of running and of the ids listed. A new check needs only a row,
    // as checkIds() and runChecks() both read this table.
    const Check checks[] = {
        { "challenge", [] (const Discovery& app, const Options&) { return checkChallenge (app); } },
        { "wrong-proof", [] (const Discovery& app, const Options&) { return checkWrongProof (app); } },
        { "no-common-version", [] (const Discovery& app, const Options&) { return checkNoCommonVersion (app); } },
        { "welcome", [] (const Discovery& app, const Options&) { return checkWelcomeAndControls (app); } },
        { "keepalive", checkKeepAlive },
        { "full-rate", checkFullRate },
        { "hello-limits", [] (const Discovery& app, const Options&) { return checkHelloLimits (app); } },
        { "restarts", [] (const Discovery& app, const Options&) { return checkRestartsGapsJumps (app); } },
        { "bye", checkByeFromBridge },
        { "many-bridges", checkManyBridges },
        { "audio-file", checkAudioFile },
    };

    bool chosen (const Options& options, const std::string& id)
    {
        // Comes before the selection by id, so naming this check without giving a file still skips
        // it.
        if (id == "audio-file" && options.audioFile.empty())
            return false;
        // An empty selection means every check; an id in it that matches no row selects nothing.
        return options.only.empty() || std::find (options.only.begin(), options.only.end(), id) != options.only.end();
    }
} // namespace

// Lists the whole table, including the audio file check when no file was given.
std::vector<std::string> checkIds()
{
    std::vector<std::string> ids;
    for (const auto& check : checks)
        ids.push_back (check.id);
    return ids;
}

std::vector<CheckResult> runChecks (const Discovery& app, const Options& options)
{
    // A check that was not chosen leaves no entry, so the results can be fewer than the ids. A
    // failed check does not stop the ones after it.
    std::vector<CheckResult> results;
    for (const auto& check : checks)
        if (chosen (options, check.id))
            results.push_back (check.run (app, options));
    return results;
}

} // namespace conform
