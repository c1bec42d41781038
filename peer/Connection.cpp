#include "Connection.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace peer
{

using namespace bridge::proto;

namespace
{
    constexpr double silenceLimitMs = 10000.0;      // a bridge sends at least a keep-alive a second
    constexpr double keepAliveMs = 1000.0;          // a quiet session hears from the peer this often
    constexpr std::size_t maxPendingOut = 1 << 20;  // a bridge that stops reading is dropped
    constexpr std::size_t maxReadPerPass = 1 << 20; // one busy bridge must not starve the others
} // namespace

Connection::Connection (int descriptor, int connectionNumber, ConnectionContext& contextToUse)
    : fd (descriptor),
      number (connectionNumber),
      context (contextToUse),
      faults (context.options.fault),
      log (context, number),
      handshake (context.options, context.secret),
      dispatch (context, number, log, line,
                { [this] (FrameType type, const std::string& json) { sendJson (type, json); },
                  [this] (const std::string& why) { close (why); },
                  [this] { beginSession(); } })
{
    lastReceiveMs = lastSendMs = context.nowMs();
    log.write ("connected", "");
}

Connection::~Connection()
{
    if (fd >= 0)
        ::close (fd);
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
            // Less than asked for: the socket held no more, and the next
            // recv would only say so. What comes later makes it ready again.
            if (static_cast<std::size_t> (n) < sizeof buffer)
                break;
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
    std::string failure;
    const auto step = handshake.readGreeting (reader, failure);
    if (step == ServerHandshake::Step::NeedMore)
        return;
    if (step == ServerHandshake::Step::Failed)
        return close (failure);

    phase = Phase::Proof;
    log.write ("greeting", "\"chosen\":" + std::to_string (handshake.chosenVersion()));
    if (const auto delay = faults.challengeDelayMs(); delay > 0.0)
    {
        challengeDueMs = context.nowMs() + delay;
        return;
    }
    sendChallenge();
    flush();

    // With no version in common the bridge never sends its proof: the
    // challenge has told it why, and the connection ends here.
    if (handshake.chosenVersion() == 0)
        close ("no common version");
}

void Connection::sendChallenge()
{
    const auto& challenge = handshake.challenge();
    out.insert (out.end(), challenge.begin(), challenge.end());
}

void Connection::readProof()
{
    const auto step = handshake.readProof (reader);
    if (step == ServerHandshake::Step::NeedMore)
        return;
    if (step == ServerHandshake::Step::Failed && ! faults.acceptsWrongProof())
        return close ("wrong client proof");

    phase = Phase::Hello;
}

void Connection::readFrames()
{
    std::uint16_t type = 0;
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
        if (phase == Phase::Hello)
            dispatch.onFirstFrame (type, payload);
        else
            dispatch.onSessionFrame (type, payload);
    }
}

void Connection::beginSession()
{
    // A Welcome that could not be written has closed the connection already.
    if (! closed())
        phase = Phase::Session;
}

void Connection::onTick()
{
    if (closed())
        return;

    const auto now = context.nowMs();

    if (challengeDueMs > 0.0 && now >= challengeDueMs)
    {
        challengeDueMs = 0.0;
        sendChallenge();
    }

    if (phase == Phase::Session)
        dispatch.sendDueControls (now);

    // A client that has not proven itself gets nothing after the challenge.
    const bool proven = phase == Phase::Hello || phase == Phase::Session;
    if (proven && ! wantsToWrite() && now - lastSendMs >= keepAliveMs && faults.sendsKeepAlives())
        appendFrame (out, static_cast<std::uint16_t> (FrameType::KeepAlive), nullptr, 0);

    if (now - lastReceiveMs > silenceLimitMs)
        return close ("client silent");
    if (out.size() - sentOffset > maxPendingOut)
        return close ("client not reading");

    flush();
}

double Connection::dueMs() const noexcept
{
    if (closed())
        return std::numeric_limits<double>::infinity();

    auto due = lastReceiveMs + silenceLimitMs;
    if (challengeDueMs > 0.0)
        due = std::min (due, challengeDueMs);
    if (phase == Phase::Session)
        if (const auto control = dispatch.nextControlMs())
            due = std::min (due, *control);
    // With bytes still to send, the socket's readiness brings the next tick.
    const bool proven = phase == Phase::Hello || phase == Phase::Session;
    if (proven && ! wantsToWrite() && faults.sendsKeepAlives())
        due = std::min (due, lastSendMs + keepAliveMs);
    return due;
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
    dispatch.end();
    log.write ("closed", "\"why\":" + jsonText (why));
    ::shutdown (fd, SHUT_RDWR);
}

const char* Connection::stateName() const noexcept
{
    return phase == Phase::Session ? (dispatch.audioRequested() ? "measuring" : "connected")
         : phase == Phase::Closed  ? "closed"
                                   : "handshake";
}

std::string Connection::liveLine()
{
    return line.take (number, dispatch.trackName(), stateName(), dispatch.stats().frames);
}

ConnectionSummary Connection::summary() const
{
    const auto& files = dispatch.files();
    return { number,       dispatch.trackName(), dispatch.bridgeId(), dispatch.stats(), files.wavPath(), files.wavBase(),
             files.arrivalsPath(), whyClosed };
}

} // namespace peer
