#include "Checks.h"

#include "BridgeClient.h"
#include "StreamedFile.h"

#include "proto/Session.h"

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

    CheckResult pass (const char* name, std::string evidence) { return { name, true, std::move (evidence) }; }
    CheckResult fail (const char* name, std::string evidence) { return { name, false, std::move (evidence) }; }

    std::string connectFailure (const BridgeClient& client)
    {
        switch (client.connection())
        {
            case bridge::ConnectResult::Refused: return "the connection was refused";
            case bridge::ConnectResult::NoAnswer: return "the connection was not accepted within 2 s";
            default: return "the connection failed";
        }
    }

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
        std::unique_ptr<BridgeClient> client;
        std::optional<Welcome> welcome;
        std::optional<Bye> bye; ///< when the application answered the Hello with a Bye
        std::string problem;    ///< why there is neither
        double welcomeMs = 0.0;
    };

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

        const auto start = nowMs();
        for (;;)
        {
            const auto left = static_cast<int> (start + answerMs - nowMs());
            const auto frame = client.nextMessage (std::max (left, 0));
            if (! frame)
            {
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
            if (frame->type == byType (FrameType::Control) && readControl (frame->payload.data(), frame->payload.size(), control, error)
                && control.audio == on)
                return nowMs() - start;
        }
    }

    /** A stereo test block: a slow ramp, different in each channel. */
    std::vector<float> testBlock (std::uint64_t frame, std::uint32_t frames)
    {
        std::vector<float> samples (frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            const auto t = static_cast<double> (frame + i) / 48000.0;
            samples[2 * i] = static_cast<float> (0.25 * std::sin (2.0 * 3.141592653589793 * 220.0 * t));
            samples[2 * i + 1] = static_cast<float> (0.25 * std::sin (2.0 * 3.141592653589793 * 330.0 * t));
        }
        return samples;
    }

    CheckResult checkChallenge (const Discovery& app)
    {
        const char* name = "challenge within 2000 ms, with a valid proof and a version in range";
        BridgeClient client (app.port);
        if (! client.connected())
            return fail (name, connectFailure (client));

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
        const char* name = "a wrong client proof closes the connection, with nothing sent";
        BridgeClient client (app.port);
        if (! client.connected() || ! client.greet() || client.check (app.secret) != ChallengeResult::Agreed)
            return fail (name, "no agreed challenge to answer");

        client.prove (app.secret, true);
        std::size_t bytes = 0;
        if (! client.closedWithin (2000, bytes))
            return fail (name, "the connection was still open 2000 ms after a wrong proof (" + std::to_string (bytes) + " bytes received)");
        if (bytes > 0)
            return fail (name, "closed, but only after sending " + std::to_string (bytes) + " bytes");
        return pass (name, "closed, nothing sent");
    }

    CheckResult checkRefusedGreetings (const Discovery& app)
    {
        const char* name = "a malformed greeting, or one with no version in common, is closed; other bridges go on";
        auto anchor = open (app, plainHello ("conform anchor"));
        if (! anchor.welcome)
            return fail (name, "no session to watch: " + anchor.problem);

        std::string evidence;
        for (const bool wrongMagic : { true, false })
        {
            BridgeClient client (app.port);
            const std::uint16_t version = wrongMagic ? 1 : 60000;
            const auto took = client.greet (version, version, wrongMagic, 2000.0);
            const char* what = wrongMagic ? "malformed greeting" : "greeting offering only version 60000";
            if (took && ! wrongMagic && client.chosenVersion() != 0)
                return fail (name, std::string ("after a ") + what + ", the application chose version " + std::to_string (client.chosenVersion()));

            std::size_t bytes = 0;
            if (! client.closedWithin (2000, bytes))
                return fail (name, std::string ("the connection was still open 2000 ms after a ") + what);
            evidence += std::string (evidence.empty() ? "" : "; ") + what + ": closed" + (took ? " after a challenge with no version" : "");
        }

        anchor.client->sendKeepAlive();
        if (anchor.client->closedNow())
            return fail (name, "the established session was closed meanwhile");
        return pass (name, evidence + "; the established session went on");
    }

    CheckResult checkWelcomeAndControls (const Discovery& app)
    {
        const char* name = "a Welcome after the Hello, then Controls that switch audio on";
        auto session = open (app, plainHello ("conform welcome"));
        if (! session.welcome)
            return fail (name, session.bye ? "the Hello was answered with a Bye \"" + session.bye->reason + "\"" : session.problem);
        if (! session.welcome->accept)
            return fail (name, "the Welcome refused the bridge (\"" + session.welcome->reason.value_or ("") + "\")");

        const auto on = awaitAudio (*session.client, true, answerMs);
        if (! on)
            return fail (name, "Welcome in " + ms (session.welcomeMs) + ", but no Control switched audio on within " + std::to_string (answerMs) + " ms");
        return pass (name, "Welcome in " + ms (session.welcomeMs) + " (id " + session.welcome->id + "), audio switched on " + ms (*on) + " later");
    }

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
            if (client.next (100))
                lastFrame = nowMs();
            longest = std::max (longest, nowMs() - lastFrame);
            if (client.closedNow())
                return fail (name, "the application closed the connection");
        }

        const auto evidence = "longest silence " + ms (longest) + " over " + ms (options.quietSeconds * 1000.0);
        return longest <= 5000.0 ? pass (name, evidence) : fail (name, evidence);
    }

    /** Streams `blocks` as fast as the socket takes them, reading what
        arrives meanwhile; the longest time nothing could be sent. */
    struct Streamed
    {
        std::uint64_t frames = 0;
        double longestStallMs = 0.0;
        bool closed = false;
    };

    Streamed streamFlat (BridgeClient& client, double seconds, const std::function<bool (Bytes&, std::uint32_t sequence)>& nextBlock, bool realTime)
    {
        Streamed streamed;
        Bytes out;
        std::size_t offset = 0;
        std::uint32_t sequence = 0;
        const auto start = nowMs();
        double lastProgress = start;
        bool more = true;

        while (nowMs() - start < seconds * 1000.0 && (more || offset < out.size()))
        {
            const bool due = ! realTime || static_cast<double> (streamed.frames) / 48.0 <= nowMs() - start;
            if (more && offset >= out.size() && due)
            {
                out.clear();
                offset = 0;
                more = nextBlock (out, sequence++);
                streamed.frames += 128;
            }

            const auto before = offset;
            if (! client.sendSome (out, offset) || client.closedNow())
            {
                streamed.closed = true;
                break;
            }
            if (offset > before || offset >= out.size())
                lastProgress = nowMs();
            streamed.longestStallMs = std::max (streamed.longestStallMs, nowMs() - lastProgress);
            while (client.next (0)) // every frame already read, so what arrives never piles up
            {
            }
            if (offset < out.size() && offset == before)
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
        awaitAudio (*session.client, true, answerMs);

        std::uint64_t frame = 0;
        const auto streamed = streamFlat (*session.client, options.streamSeconds, [&] (Bytes& out, std::uint32_t sequence) {
            const auto block = testBlock (frame, 128);
            BridgeClient::appendAudio (out, sequence, frame, 128, 2, sequence == 0, block.data());
            frame += 128;
            return true;
        }, false);

        const auto seconds = std::to_string (options.streamSeconds);
        const auto evidence = std::to_string (streamed.frames) + " frames (" + std::to_string (streamed.frames / 48000) + " s of audio) in "
                              + seconds.substr (0, seconds.find ('.') + 2) + " s, longest stall " + ms (streamed.longestStallMs);
        if (streamed.closed)
            return fail (name, "the application closed the connection after " + evidence);
        return streamed.longestStallMs <= 1000.0 ? pass (name, evidence) : fail (name, evidence);
    }

    CheckResult checkHelloLimits (const Discovery& app)
    {
        const char* name = "Hellos at the limits are answered with a Welcome";
        auto longest = plainHello ("");
        for (std::size_t i = 0; longest.name.size() + 3 <= limits::name; ++i)
            longest.name += "\xe2\x99\xaa"; // a note sign: three bytes, so the cut falls inside characters
        longest.hostName = std::string (limits::hostName, 'h');
        longest.hostVersion = std::string (limits::hostVersion, 'v');
        longest.project = std::string (limits::project, 'p');
        longest.pair = "0123456789abcdef0123456789abcdef";

        auto sparse = plainHello ("");
        sparse.hostName.clear();
        sparse.hostVersion.clear();

        std::string evidence;
        for (const auto* hello : { &longest, &sparse })
        {
            const auto session = open (app, *hello);
            const char* what = hello == &longest ? "longest texts" : "optional values missing";
            if (! session.welcome)
                return fail (name, std::string (what) + ": " + (session.bye ? "answered with a Bye \"" + session.bye->reason + "\"" : session.problem));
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
        Bytes out;
        std::uint32_t sequence = 0;
        for (const auto& block : blocks)
        {
            const auto samples = testBlock (block.frame, 128);
            BridgeClient::appendAudio (out, sequence++, block.frame, 128, 2, block.restart, samples.data());
        }
        if (! session.client->send (out))
            return fail (name, "the audio could not be sent");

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

    CheckResult checkByeFromBridge (const Discovery& app)
    {
        const char* name = "a Bye from the bridge ends the session";
        auto session = open (app, plainHello ("conform bye"));
        if (! session.welcome)
            return fail (name, session.problem);

        session.client->sendJson (FrameType::Bye, byeJson ("removed", ""));
        std::size_t bytes = 0;
        if (! session.client->closedWithin (2000, bytes))
            return fail (name, "the connection was still open 2000 ms after the Bye");
        return pass (name, "closed after the Bye");
    }

    CheckResult checkManyBridges (const Discovery& app, const Options& options)
    {
        const char* name = "many bridges at once: each is welcomed, or refused with \"limit\"";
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
        return welcomed > 0 ? pass (name, evidence) : fail (name, evidence);
    }

    CheckResult checkAudioFile (const Discovery& app, const Options& options)
    {
        const char* name = "a file streamed as a track";
        StreamedFile file (options.audioFile);
        if (! file.isOpen())
            return fail (name, "cannot read " + options.audioFile + " as audio (" + file.problem() + ")");

        auto hello = plainHello (file.trackName());
        hello.channels = file.channels();
        hello.rate = file.rate();
        auto session = open (app, hello);
        if (! session.welcome || ! session.welcome->accept)
            return fail (name, session.welcome ? "the Welcome refused the track" : session.problem);
        awaitAudio (*session.client, true, answerMs);

        const auto streamed = streamFlat (*session.client, file.seconds() + 1.0, [&] (Bytes& out, std::uint32_t sequence) {
            return file.appendBlock (out, sequence);
        }, true);
        if (streamed.closed)
            return fail (name, "the application closed the connection");
        return pass (name, options.audioFile + ": " + std::to_string (file.framesSent()) + " frames streamed in real time as \"" + file.trackName() + "\"");
    }
} // namespace

std::vector<CheckResult> runChecks (const Discovery& app, const Options& options)
{
    std::vector<CheckResult> results;
    results.push_back (checkChallenge (app));
    results.push_back (checkWrongProof (app));
    results.push_back (checkRefusedGreetings (app));
    results.push_back (checkWelcomeAndControls (app));
    results.push_back (checkKeepAlive (app, options));
    results.push_back (checkFullRate (app, options));
    results.push_back (checkHelloLimits (app));
    results.push_back (checkRestartsGapsJumps (app));
    results.push_back (checkByeFromBridge (app));
    results.push_back (checkManyBridges (app, options));
    if (! options.audioFile.empty())
        results.push_back (checkAudioFile (app, options));
    return results;
}

} // namespace conform
