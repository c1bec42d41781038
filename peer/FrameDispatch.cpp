#include "FrameDispatch.h"

#include "WelcomeAnswer.h"

#include "proto/Hello.h"
#include "proto/JsonIn.h"
#include "proto/SessionMessages.h"

#include <juce_core/juce_core.h>

namespace peer
{

using namespace bridge::proto;

namespace
{
    /** The keys of a JSON object in the order they were written. */
    std::vector<std::string> keysInOrder (const juce::var& object)
    {
        std::vector<std::string> keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& property : o->getProperties())
                keys.push_back (property.name.toString().toStdString());
        return keys;
    }
} // namespace

FrameDispatch::FrameDispatch (ConnectionContext& contextToUse, int number, const EventLog& logToUse, StatusLine& lineToFeed,
                              FrameReplies repliesToUse)
    : context (contextToUse),
      log (logToUse),
      line (lineToFeed),
      replies (std::move (repliesToUse)),
      schedule (context.options),
      audioFiles (context.options.outDir, number, log)
{
}

void FrameDispatch::onFirstFrame (std::uint16_t type, const Bytes& payload)
{
    if (type != static_cast<std::uint16_t> (FrameType::Hello))
        return endForProtocol ("expected a hello", "first frame was not a hello");
    onHello (payload);
}

void FrameDispatch::onSessionFrame (std::uint16_t type, const Bytes& payload)
{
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
            return endForProtocol ("unexpected frame type " + std::to_string (type), "unexpected frame type " + std::to_string (type));
    }
    // Unknown types are skipped, as the plug-in does.
}

void FrameDispatch::onHello (const Bytes& payload)
{
    // The channel count is only checked: every audio frame carries its own.
    JsonIn in (payload.data(), payload.size());
    std::int64_t channelCount = 0;
    if (! in.error().empty() || ! in.text ("name", limits::name, name) || ! in.text ("id", limits::id, id)
        || ! in.integer ("channels", 1, formats::mostChannels, channelCount))
        return endForProtocol ("hello " + in.error(), "unreadable hello: " + in.error());
    log.write ("hello", "\"message\":" + messageJson (payload));

    if (! context.admit())
    {
        replies.send (FrameType::Bye, byeJson ("limit", ""));
        return replies.close ("limit");
    }
    counted = true;
    welcome();
}

void FrameDispatch::welcome()
{
    const auto answer = welcomeFor (context.options, id);
    id = answer.id;
    const auto json = toJson (answer);
    replies.send (FrameType::Welcome, json);
    log.write ("welcome", "\"message\":" + json);
    replies.beginSession();
    welcomeMs = context.nowMs();

    if (answer.accept)
        sendControl (schedule.first());
}

void FrameDispatch::sendDueControls (double nowMs)
{
    while (const auto control = schedule.nextDue (nowMs - welcomeMs))
        sendControl (*control);
}

std::optional<double> FrameDispatch::nextControlMs() const noexcept
{
    const auto after = schedule.nextTimeMs();
    return after ? std::optional<double> (welcomeMs + *after) : std::nullopt;
}

void FrameDispatch::sendControl (const Control& control)
{
    if (control.audio)
        audioOn = *control.audio;
    const auto json = toJson (control);
    replies.send (FrameType::Control, json);
    log.write ("control", "\"message\":" + json);
}

void FrameDispatch::onStatus (const Bytes& payload)
{
    // JsonIn bounds the depth and the numbers before JUCE's parser sees the text.
    JsonIn in (payload.data(), payload.size());
    if (! in.error().empty())
        return endForProtocol ("status " + in.error(), "unreadable status");

    for (const auto& problem : check.status (keysInOrder (in.object()), context.nowMs()))
        log.write ("problem", "\"what\":" + jsonText (problem));

    if (in.has ("name"))
        in.text ("name", limits::name, name);

    log.write (in.has ("transport") ? "transport" : "status", "\"message\":" + messageJson (payload));
}

void FrameDispatch::onAudio (const Bytes& payload)
{
    std::string error;
    if (! readAudioMessage (payload, message, error))
        return endForProtocol (error, error);

    for (const auto& problem : check.audio (message))
        log.write ("problem", "\"what\":" + jsonText (problem));
    if (message.header.host.has (Host::restart))
        log.write ("restart", "\"frame\":" + std::to_string (message.header.frame));

    line.hear (message.samples);
    audioFiles.write (message, name);
}

void FrameDispatch::onBye (const Bytes& payload)
{
    Bye bye;
    std::string error;
    // The event log holds one JSON object a line: a Bye that cannot be read
    // goes in as a string, so its bytes cannot break or forge a line.
    const bool readable = readBye (payload.data(), payload.size(), bye, error);
    log.write ("bye", "\"message\":" + (readable ? messageJson (payload) : jsonText (std::string (payload.begin(), payload.end()))));
    replies.close ("bye " + bye.reason);
}

void FrameDispatch::endForProtocol (const std::string& detail, const std::string& why)
{
    replies.send (FrameType::Bye, byeJson ("protocol", detail));
    replies.close (why);
}

void FrameDispatch::end()
{
    counted = false;
    audioFiles.finish();
}

} // namespace peer
