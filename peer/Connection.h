#pragma once

#include "ConnectionSummary.h"
#include "Options.h"
#include "StreamCheck.h"
#include "WavWriter.h"

#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace peer
{

/** Where a connection stands. */
enum class Phase
{
    Greeting,  ///< waiting for the 40-byte greeting
    Proof,     ///< challenge sent, waiting for the client proof
    Hello,     ///< proven, waiting for the Hello frame
    Session,   ///< Welcome sent
    Closed,
};

/** Hooks the server gives each connection. */
struct ConnectionContext
{
    const Options& options;
    const bridge::proto::Secret& secret;
    std::function<double()> nowMs;
    std::function<void (const std::string& eventJson)> log; ///< one JSON object per call
    std::function<bool()> admit;                           ///< false when the limit is reached
};

/** One bridge's connection, served by the peer's poll loop. Every failure of
    the client closes this connection only. */
class Connection
{
public:
    Connection (int fd, int number, ConnectionContext& context);
    ~Connection();

    int descriptor() const noexcept { return fd; }
    bool wantsToWrite() const noexcept { return sentOffset < out.size(); }
    /** False only for a peer made not to read (the stop-reading fault). */
    bool wantsToRead() const noexcept { return ! (context.options.fault == Fault::StopReading && phase == Phase::Session); }
    bool closed() const noexcept { return phase == Phase::Closed; }
    bool admitted() const noexcept { return counted; }

    /** The socket is readable (or hung up). */
    void onReadable();

    /** The socket is writable, or a pass of the loop is due. */
    void onTick();

    /** Ends the session with a Bye (the peer is quitting). */
    void sayGoodbye (const std::string& reason);

    /** A one-line picture: name, state, level, frames. */
    std::string liveLine();

    /** Whether a Hello was read: only such connections are reported at the end. */
    bool saidHello() const noexcept { return ! bridgeId.empty(); }

    /** What the end of the run reports about this connection. */
    ConnectionSummary summary() const;

private:
    void readGreeting();
    void readProof();
    void readFrames();
    void onFrame (std::uint16_t type, const bridge::proto::Bytes& payload);
    void onHello (const bridge::proto::Bytes& payload);
    void onStatus (const bridge::proto::Bytes& payload);
    void onAudio (const bridge::proto::Bytes& payload);
    void onBye (const bridge::proto::Bytes& payload);
    void sendControl (std::optional<bool> audio, std::optional<bool> offline);
    void sendJson (bridge::proto::FrameType type, const std::string& json);
    void flush();
    void close (const std::string& why);
    void logEvent (const std::string& event, const std::string& fields);
    void openArrivals();
    void recordArrival (const bridge::proto::AudioHeader& header);
    void startWav (const bridge::proto::AudioHeader& header);

    int fd;
    int number;
    ConnectionContext& context;
    Phase phase = Phase::Greeting;
    bridge::proto::FrameReader reader;
    bridge::proto::Bytes out;
    std::size_t sentOffset = 0;
    bridge::proto::Greeting greeting {};
    std::array<std::uint8_t, bridge::proto::challengeSize> challenge {};

    double lastReceiveMs = 0.0;
    double lastSendMs = 0.0;
    double challengeDueMs = 0.0; ///< when a challenge held back on purpose goes out; 0 when none is
    double welcomeMs = 0.0;
    std::size_t nextScheduled = 0;
    bool counted = false;
    bool audioOn = false;

    std::string trackName;
    std::string bridgeId;
    std::string whyClosed;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    StreamCheck check;
    std::unique_ptr<WavWriter> wav;
    std::string wavPath;
    std::uint64_t wavBase = 0;
    std::FILE* arrivals = nullptr; ///< frame,frames,ns of every audio frame, for latency
    std::string arrivalsPath;
    float peak = 0.0f;
    bool gotAudioSinceTick = false;
};

} // namespace peer
