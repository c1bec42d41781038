/*
 * Plays the bridge's end of the protocol over one loopback socket. The constructor connects,
 * greet(), check() and prove() or the combined handshake() authenticate, and the send and next
 * methods then exchange frames. Incoming bytes take one path: fill() moves them from the socket
 * into the shared reader, from which greet() takes the raw challenge and next() and watchEnding()
 * take frames. The greeting and challenge stay in members because the later proofs are computed
 * over both, so greet() has to succeed before check(), prove() or the version getters mean
 * anything.
 */
#include "BridgeClient.h"

#include "net/Clock.h"
#include "net/HandshakeOpening.h"
#include "proto/Identity.h"
#include "proto/BridgeId.h"
#include "proto/SecureRandom.h"
#include "proto/LittleEndian.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace conform
{

using namespace bridge::proto;

namespace
{
    // The connect and send helpers take a stop flag; this one stays false, so only their time
    // limits end them early.
    const std::atomic<bool> never { false };
} // namespace

double nowMs()
{
    return bridge::Clock::steady().milliseconds();
}

// The rate, channel count and block size match the 48000 Hz stereo blocks of 128 frames that the
// checks stream; a caller that sends something else has to overwrite them, as the audio file check
// does.
Hello plainHello (const std::string& name)
{
    // The texts every Bridge fills the same way come from the plug-in's own
    // identity, so an application meets here exactly what a Bridge sends.
    const bridge::proto::BridgeIdentity bridgeIdentity;
    Hello hello;
    hello.plugin = bridgeIdentity.plugin;
    hello.build = bridgeIdentity.build;
    hello.format = bridgeIdentity.format;
    hello.hostName = "sonderine-conform";
    hello.hostVersion = bridgeIdentity.hostVersion;
    hello.pid = getpid();
    hello.parentPid = getppid();
    hello.id = bridge::makeBridgeId();
    hello.role = bridgeIdentity.role;
    hello.name = name;
    hello.rate = 48000.0;
    hello.channels = 2;
    hello.maxFrames = 128;
    return hello;
}

BridgeClient::BridgeClient (std::uint16_t port)
{
    connectResult = bridge::connectToLoopback (socket, socketMutex, port, never, bridge::Clock::steady());
    // Gives quietMs() a starting point before any byte has arrived.
    lastArrival = nowMs();
}

BridgeClient::~BridgeClient()
{
    bridge::closeSocket (socket, socketMutex);
}

// The one place that reads the socket. True means a read went through, not that a frame is
// complete; false covers a closed peer, a failed wait and plain silence, so callers look at
// peerClosed to tell them apart.
bool BridgeClient::fill (int timeoutMs)
{
    if (peerClosed || ! connected())
        return false;

    const auto ready = socket.wait (false, std::max (timeoutMs, 0));
    if (ready < 0)
        return false;
    if ((ready & 1) == 0)
        return false;

    std::uint8_t buffer[65536];
    const auto received = socket.recv (buffer, sizeof buffer);
    // Only a negative result marks the peer as closed, and it stays so. A result of zero leaves
    // both the connection and lastArrival as they were.
    if (received < 0)
    {
        peerClosed = true;
        return false;
    }
    if (received > 0)
    {
        reader.push (buffer, static_cast<std::size_t> (received));
        lastArrival = nowMs();
    }
    return true;
}

bool BridgeClient::sendGreeting (std::uint16_t lowest, std::uint16_t highest, bool wrongMagic)
{
    Nonce nonce {};
    bridge::secureRandomBytes (nonce.data(), nonce.size());
    greeting = makeGreeting (nonce);
    // The range is patched into bytes 4 to 7 of the stored greeting, not into a copy, because
    // check() and prove() must work over exactly the bytes that were sent.
    le::store (greeting.data() + 4, lowest);
    le::store (greeting.data() + 6, highest);
    if (wrongMagic)
        greeting[0] = 'X';
    return bridge::sendAllWithin (socket, greeting.data(), greeting.size(), 2000.0, never, bridge::Clock::steady());
}

std::optional<double> BridgeClient::greet (std::uint16_t lowest, std::uint16_t highest, bool wrongMagic, double limitMs)
{
    const auto start = nowMs();
    if (! sendGreeting (lowest, highest, wrongMagic))
        return std::nullopt;

    // The challenge is no frame, so its bytes are counted in the reader directly. The limit runs
    // from before the send, which therefore uses up part of it.
    while (reader.unread() < challengeSize)
    {
        const auto left = start + limitMs - nowMs();
        if (left <= 0.0 || peerClosed)
            return std::nullopt;
        // The cast rounds down, so 0.4 ms left would become a wait of 0 and a busy loop; adding
        // one makes it 1 ms.
        fill (static_cast<int> (left) + 1);
    }

    std::copy (reader.peek(), reader.peek() + challengeSize, challenge.begin());
    // Takes the challenge alone; whatever arrived behind it stays in the reader for next().
    reader.consume (challengeSize);
    return nowMs() - start;
}

ChallengeResult BridgeClient::check (const Secret& secret) const
{
    return checkChallenge (secret, greeting, challenge.data());
}

// Until greet() succeeds the array holds its initial zeros, so this returns 0, which looks like an
// answer of no common version.
std::uint16_t BridgeClient::chosenVersion() const noexcept
{
    return le::load<std::uint16_t> (challenge.data() + 4);
}

std::pair<std::uint16_t, std::uint16_t> BridgeClient::offeredRange() const noexcept
{
    return { le::load<std::uint16_t> (challenge.data() + 6), le::load<std::uint16_t> (challenge.data() + 8) };
}

bool BridgeClient::prove (const Secret& secret, bool spoil)
{
    auto clientProof = proof (Side::Client, secret, greeting, challenge.data());
    // Flips a single bit, so the proof keeps its length and fails only when it is verified.
    if (spoil)
        clientProof[7] ^= 1;
    return bridge::sendAllWithin (socket, clientProof.data(), clientProof.size(), 2000.0, never, bridge::Clock::steady());
}

bool BridgeClient::handshake (const Secret& secret)
{
    // The order matters: the proof goes out only once the server's own proof has agreed.
    return greet() && check (secret) == ChallengeResult::Agreed && prove (secret);
}

bool BridgeClient::send (const Bytes& bytes)
{
    return bridge::sendAllWithin (socket, bytes.data(), bytes.size(), 2000.0, never, bridge::Clock::steady());
}

bool BridgeClient::sendJson (FrameType type, const std::string& json)
{
    Bytes out;
    appendJson (out, type, json);
    return send (out);
}

bool BridgeClient::sendHello (const Hello& hello)
{
    return sendJson (FrameType::Hello, toJson (hello));
}

bool BridgeClient::sendKeepAlive()
{
    Bytes out;
    appendFrame (out, static_cast<std::uint16_t> (FrameType::KeepAlive), nullptr, 0);
    return send (out);
}

void BridgeClient::appendAudio (Bytes& out, std::uint32_t sequence, std::uint64_t frame, std::uint32_t frames,
                                std::uint16_t channels, bool restart, const float* interleaved)
{
    AudioHeader header;
    header.sequence = sequence;
    header.rate = 48000;
    header.frame = frame;
    header.frames = frames;
    header.channels = channels;
    header.host.flags = restart ? Host::restart : 0;
    appendAudioFrame (out, header, interleaved);
}

bool BridgeClient::sendSome (const Bytes& bytes, std::size_t& offset)
{
    if (offset >= bytes.size())
        return true;
    // A send that takes nothing leaves offset unchanged and still returns true, which is how
    // stream() recognises a stall.
    const auto sent = socket.send (bytes.data() + offset, bytes.size() - offset);
    if (sent < 0)
        return false;
    offset += static_cast<std::size_t> (sent);
    return true;
}

// Frames already in the reader come first, so a timeout of 0 returns what is buffered without
// touching the socket. With data trickling in, the deadline stays that of the first call.
std::optional<Frame> BridgeClient::next (int timeoutMs)
{
    const auto until = nowMs() + timeoutMs;
    Bytes payload;
    for (;;)
    {
        std::uint16_t type = 0;
        const auto result = reader.next (type, payload);
        if (result == FrameReader::Result::Frame)
            return Frame { type, std::string (payload.begin(), payload.end()) };
        if (result == FrameReader::Result::TooLong)
            return std::nullopt;

        const auto left = until - nowMs();
        if (left <= 0.0 || peerClosed)
            return std::nullopt;
        fill (static_cast<int> (left) + 1);
    }
}

std::optional<Frame> BridgeClient::nextMessage (int timeoutMs)
{
    const auto until = nowMs() + timeoutMs;
    for (;;)
    {
        // Every keep-alive is charged to the same deadline, so a steady flow of them cannot extend
        // the wait. Once the time is up, next (0) still hands out a message that is already
        // buffered.
        const auto left = until - nowMs();
        auto frame = next (static_cast<int> (std::max (left, 0.0)));
        if (! frame || frame->type != static_cast<std::uint16_t> (FrameType::KeepAlive))
            return frame;
    }
}

BridgeClient::Ending BridgeClient::watchEnding (int timeoutMs)
{
    Ending ending;
    const auto start = nowMs();
    Bytes payload;
    for (;;)
    {
        std::uint16_t type = 0;
        const auto result = reader.next (type, payload);
        if (result == FrameReader::Result::Frame)
        {
            (type == static_cast<std::uint16_t> (FrameType::Bye) ? ending.byes : ending.otherFrames) += 1;
            // Going straight back to the reader empties it of complete frames before the close is
            // looked at, so frames sent just before closing are counted.
            continue;
        }
        if (result == FrameReader::Result::TooLong)
        {
            ending.strayBytes += reader.unread();
            // Bytes that cannot become a frame are counted and dropped, and the watch goes on for
            // the close.
            reader.consume (reader.unread());
        }
        if (peerClosed)
        {
            ending.closedAfterMs = nowMs() - start;
            break;
        }
        const auto left = start + timeoutMs - nowMs();
        if (left <= 0.0)
            break;
        fill (static_cast<int> (left) + 1);
    }
    // On a close or a time-out alike, the start of an unfinished frame counts as stray.
    ending.strayBytes += reader.unread();
    reader.consume (reader.unread());
    return ending;
}

bool BridgeClient::closedNow()
{
    // An application that never stops sending must not keep the kit here,
    // nor grow what it holds: a few chunks a call, the rest next time.
    for (int chunk = 0; chunk < maxChunksPerLook && fill (0); ++chunk)
    {
    }
    return peerClosed;
}

double BridgeClient::quietMs() const
{
    return nowMs() - lastArrival;
}

} // namespace conform
