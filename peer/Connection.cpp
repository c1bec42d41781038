#include "Connection.h"

#include "OutputFile.h"
#include "TerminalText.h"

#include "processor/BridgeId.h"
#include "processor/SecureRandom.h"

#include "proto/Hello.h"
#include "proto/JsonIn.h"
#include "proto/JsonWriter.h"
#include "proto/LittleEndian.h"
#include "proto/Session.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <sys/socket.h>
#include <unistd.h>

namespace peer
{

using namespace bridge::proto;

namespace
{
    constexpr double silenceLimitMs = 10000.0;     // a bridge sends at least a keep-alive a second
    constexpr std::size_t maxPendingOut = 1 << 20; // a bridge that stops reading is dropped
    constexpr std::size_t maxReadPerPass = 1 << 20; // one busy bridge must not starve the others

    std::string jsonText (const std::string& text)
    {
        std::string out;
        json::str (out, text);
        return out;
    }

    /** A message read as JSON, for one line of the event log. JSON allows a
        line break only as white space between tokens, so a space in its
        place leaves the same JSON and a client cannot start a line of its own. */
    std::string jsonOf (const Bytes& payload)
    {
        std::string text (payload.begin(), payload.end());
        std::replace_if (text.begin(), text.end(), [] (char c) { return c == '\n' || c == '\r'; }, ' ');
        return text;
    }

    /** The keys of a JSON object in the order they were written. */
    std::vector<std::string> keysInOrder (const juce::var& object)
    {
        std::vector<std::string> keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& property : o->getProperties())
                keys.push_back (property.name.toString().toStdString());
        return keys;
    }

    std::string safeFileName (const std::string& name)
    {
        std::string out;
        for (const char c : name)
            out += (std::isalnum (static_cast<unsigned char> (c)) || c == '-' || c == '_') ? c : '_';
        return out.empty() ? "track" : out.substr (0, 48);
    }
} // namespace

Connection::Connection (int descriptor, int connectionNumber, ConnectionContext& contextToUse)
    : fd (descriptor), number (connectionNumber), context (contextToUse)
{
    lastReceiveMs = lastSendMs = context.nowMs();
    logEvent ("connected", "");
}

Connection::~Connection()
{
    if (arrivals != nullptr)
        std::fclose (arrivals);
    if (fd >= 0)
        ::close (fd);
}

void Connection::logEvent (const std::string& event, const std::string& fields)
{
    char time[32];
    std::snprintf (time, sizeof time, "%.3f", context.nowMs() / 1000.0);
    context.log ("{\"t\":" + std::string (time) + ",\"conn\":" + std::to_string (number) + ",\"event\":\"" + event + "\""
                 + (fields.empty() ? "" : "," + fields) + "}");
}

void Connection::onReadable()
{
    if (closed() || ! wantsToRead())
        return;

    std::uint8_t buffer[16384];
    std::size_t total = 0;
    std::string ended;
    while (total < maxReadPerPass && ended.empty())
    {
        const auto n = ::recv (fd, buffer, sizeof buffer, 0);
        if (n > 0)
        {
            reader.push (buffer, static_cast<std::size_t> (n));
            total += static_cast<std::size_t> (n);
        }
        else if (n == 0)
            ended = "client closed the connection";
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        else if (errno != EINTR)
            ended = "read error";
    }

    // What arrived before the close is read first: a bridge's Bye comes
    // right before it closes.
    if (phase == Phase::Greeting)
        readGreeting();
    if (phase == Phase::Proof)
        readProof();
    if (phase == Phase::Hello || phase == Phase::Session)
        readFrames();
    if (! ended.empty())
        close (ended);
}

void Connection::readGreeting()
{
    if (reader.unread() < greetingSize)
        return;

    std::copy (reader.peek(), reader.peek() + greetingSize, greeting.begin());
    reader.consume (greetingSize);

    const auto clientLowest = le::load<std::uint16_t> (greeting.data() + 4);
    const auto clientHighest = le::load<std::uint16_t> (greeting.data() + 6);
    if (! std::equal (handshakeMagic.begin(), handshakeMagic.end(), greeting.begin()) || clientLowest < 1 || clientLowest > clientHighest)
        return close ("bad greeting");

    const auto lowest = context.options.lowestVersion;
    const auto highest = context.options.highestVersion;
    const auto common = std::min (highest, clientHighest);
    const auto chosen = common >= std::max (lowest, clientLowest) ? common : std::uint16_t { 0 };

    std::copy (handshakeMagic.begin(), handshakeMagic.end(), challenge.begin());
    le::store (challenge.data() + 4, chosen);
    le::store (challenge.data() + 6, lowest);
    le::store (challenge.data() + 8, highest);
    le::store (challenge.data() + 10, std::uint16_t { 0 });
    if (! bridge::secureRandomBytes (challenge.data() + 12, nonceSize))
        return close ("no random bytes");
    const auto serverProof = proof (Side::Server, context.secret, greeting, challenge.data());
    std::copy (serverProof.begin(), serverProof.end(), challenge.begin() + provenChallengeSize);

    phase = Phase::Proof;
    logEvent ("greeting", "\"chosen\":" + std::to_string (chosen));
    if (context.options.fault == Fault::LateChallenge)
    {
        challengeDueMs = context.nowMs() + 2500.0;
        return;
    }
    out.insert (out.end(), challenge.begin(), challenge.end());
    flush();

    // With no version in common the bridge never sends its proof: the
    // challenge has told it why, and the connection ends here.
    if (chosen == 0)
        close ("no common version");
}

void Connection::readProof()
{
    if (reader.unread() < proofSize)
        return;

    const auto expected = proof (Side::Client, context.secret, greeting, challenge.data());
    const bool proven = digestsEqual (expected.data(), reader.peek());
    reader.consume (proofSize);

    if (! proven && context.options.fault != Fault::AcceptWrongProof)
        return close ("wrong client proof");

    phase = Phase::Hello;
}

void Connection::readFrames()
{
    std::uint16_t type = 0;
    Bytes payload;
    while (! closed())
    {
        const auto result = reader.next (type, payload);
        if (result == FrameReader::Result::NeedMore)
            return;
        if (result == FrameReader::Result::TooLong)
        {
            sendJson (FrameType::Bye, byeJson ("protocol", "frame too long"));
            return close ("frame too long");
        }
        lastReceiveMs = context.nowMs();
        onFrame (type, payload);
    }
}

void Connection::onFrame (std::uint16_t type, const Bytes& payload)
{
    if (phase == Phase::Hello)
    {
        if (type != static_cast<std::uint16_t> (FrameType::Hello))
        {
            sendJson (FrameType::Bye, byeJson ("protocol", "expected a hello"));
            return close ("first frame was not a hello");
        }
        return onHello (payload);
    }

    switch (static_cast<FrameType> (type))
    {
        case FrameType::Status:
            return onStatus (payload);
        case FrameType::Audio:
            return onAudio (payload);
        case FrameType::KeepAlive:
            return;
        case FrameType::Bye:
            return onBye (payload);
        case FrameType::Hello:
        case FrameType::Welcome:
        case FrameType::Control:
            sendJson (FrameType::Bye, byeJson ("protocol", "unexpected frame type " + std::to_string (type)));
            return close ("unexpected frame type " + std::to_string (type));
    }
    // Unknown types are skipped, as the plug-in does.
}

void Connection::onHello (const Bytes& payload)
{
    JsonIn in (payload.data(), payload.size());
    std::int64_t channelCount = 0;
    if (! in.error().empty() || ! in.text ("name", 256, trackName) || ! in.text ("id", 32, bridgeId)
        || ! in.integer ("channels", 1, 8, channelCount))
    {
        sendJson (FrameType::Bye, byeJson ("protocol", "hello " + in.error()));
        return close ("unreadable hello: " + in.error());
    }
    channels = static_cast<std::uint16_t> (channelCount);
    logEvent ("hello", "\"message\":" + jsonOf (payload));

    if (! context.admit())
    {
        sendJson (FrameType::Bye, byeJson ("limit", ""));
        return close ("limit");
    }
    counted = true;

    const auto& options = context.options;
    const bool accept = options.welcome != WelcomePolicy::Refuse;
    if (options.welcome == WelcomePolicy::AssignId || ! isBridgeId (bridgeId))
        bridgeId = bridge::makeBridgeId();

    std::string welcome = "{";
    bool first = true;
    json::key (welcome, first, "accept");
    json::boolean (welcome, accept);
    json::key (welcome, first, "app");
    json::str (welcome, "Sonderine reference peer");
    json::key (welcome, first, "version");
    json::str (welcome, options.appVersion);
    if (! accept)
    {
        json::key (welcome, first, "reason");
        json::str (welcome, options.refuseReason);
    }
    json::key (welcome, first, "id");
    json::str (welcome, bridgeId);
    welcome += "}";

    sendJson (FrameType::Welcome, welcome);
    logEvent ("welcome", "\"message\":" + welcome);
    phase = Phase::Session;
    welcomeMs = context.nowMs();

    if (accept)
        sendControl (options.audio, options.offline);
}

void Connection::sendControl (std::optional<bool> audio, std::optional<bool> offline)
{
    std::string control = "{";
    bool first = true;
    if (audio)
    {
        json::key (control, first, "audio");
        json::boolean (control, *audio);
        audioOn = *audio;
    }
    if (offline)
    {
        json::key (control, first, "offline");
        json::boolean (control, *offline);
    }
    control += "}";
    sendJson (FrameType::Control, control);
    logEvent ("control", "\"message\":" + control);
}

void Connection::onStatus (const Bytes& payload)
{
    // JsonIn bounds the depth and the numbers before JUCE's parser sees the text.
    JsonIn in (payload.data(), payload.size());
    if (! in.error().empty())
    {
        sendJson (FrameType::Bye, byeJson ("protocol", "status " + in.error()));
        return close ("unreadable status");
    }

    for (const auto& problem : check.status (keysInOrder (in.object()), context.nowMs()))
        logEvent ("problem", "\"what\":" + jsonText (problem));

    if (in.has ("name"))
        in.text ("name", 256, trackName);

    logEvent (in.has ("transport") ? "transport" : "status", "\"message\":" + jsonOf (payload));
}

void Connection::onAudio (const Bytes& payload)
{
    AudioMessage message;
    std::string error;
    if (! readAudioMessage (payload, message, error))
    {
        sendJson (FrameType::Bye, byeJson ("protocol", error));
        return close (error);
    }

    const auto& h = message.header;
    for (const auto& problem : check.audio (message))
        logEvent ("problem", "\"what\":" + jsonText (problem));
    if (h.host.has (Host::restart))
        logEvent ("restart", "\"frame\":" + std::to_string (h.frame));

    for (const float sample : message.samples)
        peak = std::max (peak, std::fabs (sample));
    gotAudioSinceTick = true;

    if (context.options.outDir.empty())
        return;

    if (wav == nullptr) // the first audio of this connection
        openArrivals();
    recordArrival (h);
    if (wav == nullptr || h.rate != rate || h.channels != channels)
        startWav (h);
    if (h.frame >= wavBase)
        wav->write (h.frame - wavBase, message.samples.data(), h.frames);
}

void Connection::openArrivals()
{
    arrivals = writingStream (createFreshFile (context.options.outDir + "/" + std::to_string (number), ".arrivals.csv", arrivalsPath));
    if (arrivals != nullptr)
        std::fputs ("frame,frames,ns\n", arrivals);
}

void Connection::recordArrival (const AudioHeader& h)
{
    // Arrival times on the monotonic clock the host also reads, for the
    // end-to-end latency.
    if (arrivals == nullptr)
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf (arrivals, "%llu,%u,%lld\n", static_cast<unsigned long long> (h.frame), h.frames, static_cast<long long> (ns));
}

void Connection::startWav (const AudioHeader& h)
{
    rate = h.rate;
    channels = h.channels;
    wavBase = h.frame;
    const auto stem = context.options.outDir + "/" + std::to_string (number) + "-" + safeFileName (trackName);
    wav = std::make_unique<WavWriter> (createFreshFile (stem, ".wav", wavPath), rate, channels);
    if (wav->isOpen())
        logEvent ("wav", "\"path\":" + jsonText (wavPath) + ",\"baseFrame\":" + std::to_string (wavBase));
    else
        logEvent ("problem", "\"what\":" + jsonText ("cannot create a WAV file for " + stem));
}

void Connection::onBye (const Bytes& payload)
{
    Bye bye;
    std::string error;
    // The event log holds one JSON object a line: a Bye that cannot be read
    // goes in as a string, so its bytes cannot break or forge a line.
    const bool readable = readBye (payload.data(), payload.size(), bye, error);
    logEvent ("bye", "\"message\":" + (readable ? jsonOf (payload) : jsonText (std::string (payload.begin(), payload.end()))));
    close ("bye " + bye.reason);
}

void Connection::onTick()
{
    if (closed())
        return;

    const auto now = context.nowMs();
    const auto& schedule = context.options.schedule;

    if (challengeDueMs > 0.0 && now >= challengeDueMs)
    {
        challengeDueMs = 0.0;
        out.insert (out.end(), challenge.begin(), challenge.end());
    }

    if (phase == Phase::Session)
    {
        while (nextScheduled < schedule.size() && now - welcomeMs >= schedule[nextScheduled].afterSeconds * 1000.0)
        {
            sendControl (schedule[nextScheduled].audio, schedule[nextScheduled].offline);
            ++nextScheduled;
        }
    }

    // A client that has not proven itself gets nothing after the challenge.
    const bool proven = phase == Phase::Hello || phase == Phase::Session;
    if (proven && ! wantsToWrite() && now - lastSendMs >= 1000.0 && context.options.fault != Fault::NoKeepAlive)
        appendFrame (out, static_cast<std::uint16_t> (FrameType::KeepAlive), nullptr, 0);

    if (now - lastReceiveMs > silenceLimitMs)
        return close ("client silent");
    if (out.size() - sentOffset > maxPendingOut)
        return close ("client not reading");

    flush();
}

void Connection::sendJson (FrameType type, const std::string& json)
{
    appendJson (out, type, json);
    flush();
}

void Connection::flush()
{
    while (sentOffset < out.size())
    {
        const auto n = ::send (fd, out.data() + sentOffset, out.size() - sentOffset, MSG_NOSIGNAL);
        if (n > 0)
        {
            sentOffset += static_cast<std::size_t> (n);
            lastSendMs = context.nowMs();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        return close ("write error");
    }
    out.clear();
    sentOffset = 0;
}

void Connection::sayGoodbye (const std::string& reason)
{
    if (closed())
        return;
    if (phase == Phase::Session)
        sendJson (FrameType::Bye, byeJson (reason, ""));
    close ("peer quit");
}

void Connection::close (const std::string& why)
{
    if (closed())
        return;
    phase = Phase::Closed;
    whyClosed = why;
    counted = false;
    if (wav)
        wav->close();
    if (arrivals != nullptr)
        std::fflush (arrivals);
    logEvent ("closed", "\"why\":" + jsonText (why));
    ::shutdown (fd, SHUT_RDWR);
}

std::string Connection::liveLine()
{
    const char* state = phase == Phase::Session ? (audioOn ? "measuring" : "connected")
                      : phase == Phase::Closed  ? "closed"
                                                : "handshake";
    const auto level = peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (peak)) : -120.0;
    char numberText[16];
    std::snprintf (numberText, sizeof numberText, "#%-3d ", number);
    char rest[128];
    std::snprintf (rest, sizeof rest, " %-10s %7.1f dBFS %12llu frames%s", state, level,
                   static_cast<unsigned long long> (check.stats().frames), gotAudioSinceTick ? "" : " (idle)");
    peak = 0.0f;
    gotAudioSinceTick = false;
    return numberText + fitted (trackName.empty() ? "-" : printable (trackName), 24) + rest;
}

ConnectionSummary Connection::summary() const
{
    return { number, trackName, bridgeId, check.stats(), wavPath, wavBase, arrivalsPath, whyClosed };
}

} // namespace peer
