#pragma once

#include "AudioFiles.h"
#include "AudioMessage.h"
#include "ConnectionContext.h"
#include "ControlSchedule.h"
#include "EventLog.h"
#include "StatusLine.h"
#include "StreamCheck.h"

#include "proto/Frame.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace peer
{

/** What acting on a frame may ask of the connection it came on. */
struct FrameReplies
{
    std::function<void (bridge::proto::FrameType type, const std::string& json)> send; ///< sent at once
    std::function<void (const std::string& why)> close;
    std::function<void()> beginSession; ///< the Welcome is out
};

/** Acts on the frames of a client that has proven itself. Its first frame
    must be a Hello, answered with a Welcome (and, when accepted, the first
    Control); after it, status frames are checked and logged, audio frames
    checked, metered and written to the output folder, keep-alives taken, a
    Bye ends the connection and unknown types are skipped, as the plug-in
    does. A frame out of place is answered with Bye "protocol" and ends the
    connection. It keeps what the end of the run reports about the bridge.
    The peer's loop only. */
class FrameDispatch
{
public:
    /** Every reference must outlive it. */
    FrameDispatch (ConnectionContext& context, int number, const EventLog& log, StatusLine& line, FrameReplies replies);

    /** The first frame after the client's proof. */
    void onFirstFrame (std::uint16_t type, const bridge::proto::Bytes& payload);

    /** Any frame after the Welcome. */
    void onSessionFrame (std::uint16_t type, const bridge::proto::Bytes& payload);

    /** Sends the scheduled Controls whose time after the Welcome has come by `nowMs`. */
    void sendDueControls (double nowMs);

    /** When the next scheduled Control is due; nothing when none will be. */
    std::optional<double> nextControlMs() const noexcept;

    /** The connection ended: its place is given back and its files completed. */
    void end();

    /** Whether the bridge holds one of the places --limit allows. */
    bool admitted() const noexcept { return counted; }

    /** Whether the last Control sent asked for audio. */
    bool audioRequested() const noexcept { return audioOn; }

    const std::string& trackName() const noexcept { return name; }
    const std::string& bridgeId() const noexcept { return id; }
    const StreamStats& stats() const noexcept { return check.stats(); }
    const AudioFiles& files() const noexcept { return audioFiles; }

private:
    void onHello (const bridge::proto::Bytes& payload);
    void welcome();
    void onStatus (const bridge::proto::Bytes& payload);
    void onAudio (const bridge::proto::Bytes& payload);
    void onBye (const bridge::proto::Bytes& payload);
    void sendControl (const bridge::proto::Control& control);
    void endForProtocol (const std::string& detail, const std::string& why);

    ConnectionContext& context;
    const EventLog& log;
    StatusLine& line;
    FrameReplies replies;
    ControlSchedule schedule;
    StreamCheck check;
    AudioFiles audioFiles;
    AudioMessage message; ///< the audio frame being read, kept to spare an allocation a frame
    std::string name;
    std::string id;
    double welcomeMs = 0.0;
    bool counted = false;
    bool audioOn = false;
};

} // namespace peer
