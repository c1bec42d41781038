#pragma once

#include "net/Socket.h"
#include "proto/Audio.h"
#include "proto/Frame.h"
#include "proto/Handshake.h"
#include "proto/Hello.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace conform
{

/** One frame from the application. */
struct Frame
{
    std::uint16_t type = 0;
    std::string payload;
};

/** A bridge played by the kit: the client side of the protocol over a
    loopback connection, each step exposed so that a check can also
    misbehave on purpose. Every wait has a limit; nothing blocks for longer.
    One thread; allocates. */
class BridgeClient
{
public:
    /** Connects to 127.0.0.1:port, waiting at most 2 s. */
    explicit BridgeClient (std::uint16_t port);
    ~BridgeClient();

    BridgeClient (const BridgeClient&) = delete;
    BridgeClient& operator= (const BridgeClient&) = delete;

    bool connected() const noexcept { return connectResult == bridge::ConnectResult::Connected; }
    bridge::ConnectResult connection() const noexcept { return connectResult; }

    /** Sends a greeting offering `lowest`..`highest` (with a wrong magic when
        asked) and waits at most `limitMs` for the 76-byte challenge: the
        milliseconds it took, or nothing. */
    std::optional<double> greet (std::uint16_t lowest = 1, std::uint16_t highest = 1, bool wrongMagic = false, double limitMs = 2000.0);

    /** Only sends that greeting, within 2 s; whether it went out. */
    bool sendGreeting (std::uint16_t lowest, std::uint16_t highest, bool wrongMagic);

    /** The challenge received by greet(), checked against `secret`. */
    bridge::proto::ChallengeResult check (const bridge::proto::Secret& secret) const;

    /** The version the application chose in its challenge (0: none in common). */
    std::uint16_t chosenVersion() const noexcept;

    /** The lowest and highest version the application's challenge says it speaks. */
    std::pair<std::uint16_t, std::uint16_t> offeredRange() const noexcept;

    /** Sends the client proof, spoiled when asked. */
    bool prove (const bridge::proto::Secret& secret, bool spoil = false);

    /** Greeting, checked challenge and proof: whether all went through. */
    bool handshake (const bridge::proto::Secret& secret);

    /** Sends every byte within 2 s. */
    bool send (const bridge::proto::Bytes& bytes);
    bool sendJson (bridge::proto::FrameType type, const std::string& json);
    bool sendHello (const bridge::proto::Hello& hello);
    bool sendKeepAlive();

    /** Appends one audio frame of a constant-free test signal to `out`. */
    static void appendAudio (bridge::proto::Bytes& out, std::uint32_t sequence, std::uint64_t frame, std::uint32_t frames,
                             std::uint16_t channels, bool restart, const float* interleaved);

    /** Sends what it can of `bytes` from `offset` without waiting; false when
        the connection failed. `offset` moves on by what was sent. */
    bool sendSome (const bridge::proto::Bytes& bytes, std::size_t& offset);

    /** The next complete frame within `timeoutMs` (keep-alives included),
        or nothing on a time-out, a close or a broken frame. */
    std::optional<Frame> next (int timeoutMs);

    /** The next frame that is not a keep-alive, within `timeoutMs`. */
    std::optional<Frame> nextMessage (int timeoutMs);

    /** What the application did while the kit watched a connection end. */
    struct Ending
    {
        std::optional<double> closedAfterMs; ///< nothing when it was still open
        std::size_t byes = 0;                ///< Bye frames that arrived meanwhile
        std::size_t otherFrames = 0;         ///< every other complete frame
        std::size_t strayBytes = 0;          ///< bytes that made no complete frame
    };

    /** Reads what arrives until the application closes or `timeoutMs` passes. */
    Ending watchEnding (int timeoutMs);

    /** Whether the application has closed: what arrived is read on the way,
        at most maxChunksPerLook reads of 64 KiB, without waiting. */
    bool closedNow();

    static constexpr int maxChunksPerLook = 4;

    /** The milliseconds since the last byte from the application. */
    double quietMs() const;

private:
    bool fill (int timeoutMs);

    bridge::Socket socket;
    std::mutex socketMutex;
    bridge::ConnectResult connectResult = bridge::ConnectResult::Failed;
    bridge::proto::FrameReader reader;
    bridge::proto::Greeting greeting {};
    std::array<std::uint8_t, bridge::proto::challengeSize> challenge {};
    double lastArrival = 0.0;
    bool peerClosed = false;
};

/** A Hello as a live bridge sends it before its first block, for a track of
    this name: the plug-in's own identity, a fresh bridge id, no host version,
    no pair and no project, as a Bridge always sends them. */
bridge::proto::Hello plainHello (const std::string& name);

/** Milliseconds on the steady clock. */
double nowMs();

} // namespace conform
