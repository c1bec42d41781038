#include "link/Session.h"

#include "proto/SessionMessages.h"

#include <sys/socket.h>

namespace bridge
{

namespace
{
    constexpr double keepAliveMs = 1000.0;
    constexpr double silenceLimitMs = 5000.0;
    constexpr double stallLimitMs = 5000.0;
    constexpr std::size_t receiveChunk = 16384;
    constexpr const char* pluginOnly = "a message only the plugin sends";
} // namespace

Session::Session (SessionLink& linkToUse, proto::FrameReader& readerToUse, const proto::Discovery& discoveryToUse, std::string helloId,
                  Outbox begunOutbox)
    : link (linkToUse),
      reader (readerToUse),
      discovery (discoveryToUse),
      outbox (std::move (begunOutbox)),
      lastSend (linkToUse.sessionClock().milliseconds()),
      lastReceive (lastSend),
      currentId (std::move (helloId))
{
}

Outcome Session::run()
{
    for (;;)
    {
        if (const auto outcome = endIfAsked())
            return *outcome;

        const auto ready = link.sessionSocket().wait (wantsWrite(), passMs);
        if (const auto outcome = pass (ready))
            return *outcome;
    }
}

std::optional<Outcome> Session::endIfAsked()
{
    if (! link.sessionMustEnd())
        return std::nullopt;

    sendBye ("removed", {});
    return Outcome::Ended;
}

std::optional<Outcome> Session::pass (int ready)
{
    if (const auto outcome = endIfAsked())
        return outcome;
    if (ready < 0)
        return Outcome::Ended;

    const auto now = link.sessionClock().milliseconds();

    const bool closed = (ready & 1) != 0 && ! receive();

    // Frames are taken on every pass, not only after a read: a frame that
    // arrived glued to the challenge is already buffered and would otherwise
    // wait for the application's next bytes. They are also taken before a
    // close is acted on, so that a Bye sent just before closing (a full
    // application's "limit") still decides how the session ends.
    if (const auto outcome = readFrames (now))
        return outcome;
    if (closed)
        return searching();

    if (const auto status = link.takePendingStatus(); ! status.empty())
        outbox.inform (status);

    if (pendingBytes() == 0)
    {
        out.clear();
        sentOffset = 0;
    }

    if (pendingBytes() < backPressureBytes)
        outbox.pump (now, out);

    if (outbox.formatRefused())
        return refuseFormat();

    if (pendingBytes() == 0 && now - lastSend >= keepAliveMs)
        proto::appendFrame (out, static_cast<std::uint16_t> (proto::FrameType::KeepAlive), nullptr, 0);

    if (const auto outcome = send (now))
        return outcome;

    if (now - lastReceive > silenceLimitMs)
    {
        sendBye ("timeout", {});
        return searching();
    }
    return std::nullopt;
}

std::optional<Outcome> Session::searching()
{
    link.setView (LinkState::Searching, {}, {});
    return Outcome::Ended;
}

bool Session::receive()
{
    std::uint8_t buffer[receiveChunk];
    for (std::size_t taken = 0; taken < maxReceivePerPass;)
    {
        const auto received = link.sessionSocket().recv (buffer, sizeof buffer);
        if (received < 0)
            return false;
        if (received == 0)
            break;
        reader.push (buffer, static_cast<std::size_t> (received));
        taken += static_cast<std::size_t> (received);
    }
    return true;
}

std::optional<Outcome> Session::readFrames (double now)
{
    for (;;)
    {
        std::uint16_t type = 0;
        const auto result = reader.next (type, payload);
        if (result == proto::FrameReader::Result::NeedMore)
            return std::nullopt;
        if (result == proto::FrameReader::Result::TooLong)
            return failProtocol ("frame too long");

        lastReceive = now;
        if (const auto outcome = dispatch (type, payload))
            return outcome;
    }
}

std::optional<Outcome> Session::dispatch (std::uint16_t type, const proto::Bytes& frame)
{
    switch (static_cast<proto::FrameType> (type))
    {
        case proto::FrameType::Hello:
        case proto::FrameType::Status:
        case proto::FrameType::Audio:
            return failProtocol (pluginOnly);
        case proto::FrameType::Welcome:
            return onWelcome (frame);
        case proto::FrameType::Control:
            return onControl (frame);
        case proto::FrameType::Bye:
            return onBye (frame);
        case proto::FrameType::KeepAlive:
            break;
    }
    return std::nullopt; // a type this plug-in does not know is skipped
}

std::optional<Outcome> Session::onWelcome (const proto::Bytes& frame)
{
    proto::Welcome welcome;
    std::string error;
    if (! proto::readWelcome (frame.data(), frame.size(), welcome, error))
        return failProtocol ("welcome " + error);

    welcomeAccepted = welcome.accept;
    audioRequested = false;
    applySwitches();
    lastWelcome = welcome;

    // An id the host restored since the Hello wins: the session is ending
    // anyway so that the next Hello carries it.
    if (welcome.id != currentId && link.takeAssignedId (currentId, welcome.id))
        currentId = welcome.id;

    applyWelcome();
    return std::nullopt;
}

std::optional<Outcome> Session::onControl (const proto::Bytes& frame)
{
    proto::Control control;
    std::string error;
    if (! proto::readControl (frame.data(), frame.size(), control, error))
        return failProtocol ("control " + error);

    if (control.audio)
        audioRequested = *control.audio;
    if (control.offline)
        offlineAllowed = *control.offline;

    applySwitches();
    applyWelcome();
    return std::nullopt;
}

std::optional<Outcome> Session::onBye (const proto::Bytes& frame)
{
    proto::Bye bye;
    std::string error;
    if (! proto::readBye (frame.data(), frame.size(), bye, error))
        return failProtocol ("bye " + error);

    if (bye.reason == "limit")
    {
        link.setView (LinkState::Refused, "limit", discovery.version);
        return Outcome::Rejected;
    }
    if (bye.reason == "protocol")
    {
        link.setView (LinkState::Failed, "protocol", {});
        return Outcome::Rejected;
    }
    return searching();
}

std::optional<Outcome> Session::send (double now)
{
    if (pendingBytes() == 0)
        return std::nullopt;

    const auto sent = link.sessionSocket().send (out.data() + sentOffset, pendingBytes());
    if (sent < 0)
        return searching();

    if (sent > 0)
    {
        sentOffset += static_cast<std::size_t> (sent);
        lastSend = now;
        stallStart.reset();
    }
    else if (! stallStart)
    {
        stallStart = now;
    }
    else if (now - *stallStart > stallLimitMs)
    {
        return Outcome::Ended; // the application stopped reading
    }
    return std::nullopt;
}

void Session::sendBye (const std::string& reason, const std::string& detail)
{
    // Never in the middle of a half-sent frame.
    if (pendingBytes() > 0)
        return;

    proto::Bytes frame;
    proto::appendJson (frame, proto::FrameType::Bye, proto::byeJson (reason, detail));
    link.sessionSocket().send (frame.data(), frame.size());
}

Outcome Session::refuseFormat()
{
    sendBye ("format", {});
    link.setView (LinkState::Refused, "format", discovery.version);
    return Outcome::Rejected;
}

Outcome Session::failProtocol (const std::string& detail)
{
    sendBye ("protocol", detail);
    link.setView (LinkState::Failed, "protocol", {});
    return Outcome::Rejected;
}

void Session::applySwitches() noexcept
{
    // A Welcome takes audio back until the next Control; offline stays as
    // the last Control that named it left it.
    outbox.setAudio (welcomeAccepted && audioRequested, offlineAllowed);
}

void Session::applyWelcome()
{
    if (lastWelcome.accept)
        link.setView (audioRequested ? LinkState::Measuring : LinkState::Connected, {}, discovery.version);
    else
        link.setView (LinkState::Refused, lastWelcome.reason.value_or (std::string()), discovery.version);
}

} // namespace bridge
