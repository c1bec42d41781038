#include "EventLog.h"

#include "proto/JsonWriter.h"

#include <algorithm>
#include <cstdio>

namespace peer
{

EventLog::EventLog (ConnectionContext& contextToUse, int connectionNumber) : context (contextToUse), number (connectionNumber) {}

void EventLog::write (const std::string& event, const std::string& fields) const
{
    char time[32];
    std::snprintf (time, sizeof time, "%.3f", context.nowMs() / 1000.0);
    context.log ("{\"t\":" + std::string (time) + ",\"conn\":" + std::to_string (number) + ",\"event\":\"" + event + "\""
                 + (fields.empty() ? "" : "," + fields) + "}");
}

std::string jsonText (const std::string& text)
{
    std::string out;
    bridge::proto::json::str (out, text);
    return out;
}

std::string messageJson (const bridge::proto::Bytes& payload)
{
    std::string text (payload.begin(), payload.end());
    std::replace_if (text.begin(), text.end(), [] (char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace peer
