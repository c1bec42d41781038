#pragma once

#include "support/Require.h"

#include "proto/Hello.h"
#include "proto/SessionMessages.h"

#include <juce_core/juce_core.h>

#include <string>

namespace fuzz
{

/** A text read from the application fits its limit and was not cut inside a
    character: it may be shown in the plug-in's window or sent back. */
inline void requireBoundedText (const std::string& text, std::size_t limit, const char* what)
{
    require (text.size() <= limit, what);
    require (text.empty() || juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size())), what);
}

/** Reads one message with one of the plug-in's readers, whose verdict and
    error text must agree. */
template <typename Message>
bool readMessage (bool (*reader) (const void*, std::size_t, Message&, std::string&),
                  const void* bytes, std::size_t count, Message& message)
{
    std::string error;
    const bool ok = reader (bytes, count, message, error);
    require (ok == error.empty(), "a reader fails exactly when it names an error");
    return ok;
}

/** Reads a Welcome payload and checks what an accepted one promises. */
inline bool checkWelcome (const void* bytes, std::size_t count)
{
    bridge::proto::Welcome welcome;
    if (! readMessage (bridge::proto::readWelcome, bytes, count, welcome))
        return false;

    namespace limits = bridge::proto::limits;
    require (bridge::proto::isBridgeId (welcome.id), "a read Welcome carries a bridge id");
    require (welcome.accept != welcome.reason.has_value(), "a refusal, and only a refusal, has a reason");
    requireBoundedText (welcome.app, limits::app, "Welcome app");
    requireBoundedText (welcome.version, limits::version, "Welcome version");
    requireBoundedText (welcome.reason.value_or (std::string()), limits::reason, "Welcome reason");
    return true;
}

/** Reads a Control payload. */
inline bool checkControl (const void* bytes, std::size_t count)
{
    bridge::proto::Control control;
    return readMessage (bridge::proto::readControl, bytes, count, control);
}

/** Reads a Bye payload and checks the bounds of its texts. */
inline bool checkBye (const void* bytes, std::size_t count)
{
    bridge::proto::Bye bye;
    if (! readMessage (bridge::proto::readBye, bytes, count, bye))
        return false;

    namespace limits = bridge::proto::limits;
    requireBoundedText (bye.reason, limits::byeReason, "Bye reason");
    requireBoundedText (bye.detail, limits::byeDetail, "Bye detail");
    return true;
}

} // namespace fuzz
