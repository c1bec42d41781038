#pragma once

#include "ConnectionContext.h"

#include "proto/Frame.h"

#include <string>

namespace peer
{

/** One connection's lines of the event log (events.jsonl): each a JSON
    object whose first members are the time in seconds, the connection's
    number and the event's name. The peer's loop only. */
class EventLog
{
public:
    EventLog (ConnectionContext& context, int connectionNumber);

    /** Writes one event; `fields` are its further members, already JSON and
        without the braces ("" for none). Allocates. */
    void write (const std::string& event, const std::string& fields) const;

private:
    ConnectionContext& context;
    int number;
};

/** `text` as a JSON string, quotation marks included. */
std::string jsonText (const std::string& text);

/** A client's message as JSON for one line of the log, on one line. JSON
    allows a line break only as white space between tokens, so a space in its
    place leaves the same JSON and a client cannot start a line of its own.
    Only for payloads the protocol's reader has taken as JSON. */
std::string messageJson (const bridge::proto::Bytes& payload);

} // namespace peer
