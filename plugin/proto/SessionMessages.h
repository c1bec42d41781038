#pragma once

#include <optional>
#include <string>

namespace bridge::proto
{

/** The application's switches. An absent member leaves its setting as it is. */
struct Control
{
    std::optional<bool> audio;   ///< stream the track's audio, or stop
    std::optional<bool> offline; ///< allow capture while the host renders offline
};

/** The last message of a session, either way. */
struct Bye
{
    std::string reason; ///< a short word, at most 32 bytes when read
    std::string detail; ///< at most 256 bytes; empty when absent
};

/** Reads a Control payload, setting only the members present; the caller
    passes a Control with both absent. On false `error` holds the reader's
    error text; on true it is empty. */
bool readControl (const void* bytes, std::size_t count, Control& control, std::string& error);

/** The Control JSON: "audio" then "offline", each only when present ("{}"
    when neither is). Any thread; allocates. */
std::string toJson (const Control& control);

/** Reads a Bye payload; `bye.detail` is always reset. */
bool readBye (const void* bytes, std::size_t count, Bye& bye, std::string& error);

/** The plug-in's Bye JSON: "reason" then "detail", both always present, the
    detail cut to 256 bytes. */
std::string byeJson (const std::string& reason, const std::string& detail);

} // namespace bridge::proto
