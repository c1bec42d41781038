#pragma once

#include "proto/Transport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::proto
{

/** The plug-in's introduction, the first frame of a session. Texts are UTF-8. */
struct Hello
{
    std::string plugin;
    std::string build;
    std::string format;
    std::string hostName;
    std::string hostVersion;
    std::int64_t pid = 0;
    std::int64_t parentPid = 0;
    std::string id;
    std::string role;
    std::optional<std::string> pair;
    std::string name;
    std::optional<std::string> project;
    double rate = 0.0;
    std::int32_t channels = 0;
    std::int32_t maxFrames = 0;
    std::uint64_t frame = 0;
    Transport transport;
};

/** Byte limits of the texts the plug-in sends (Hello and status). */
namespace limits
{
    constexpr std::size_t unlimited = std::string::npos;
    constexpr std::size_t plugin = 32;
    constexpr std::size_t hostName = 64;
    constexpr std::size_t hostVersion = 64;
    constexpr std::size_t name = 256;
    constexpr std::size_t project = 1024;
    constexpr std::size_t byeReason = 32;
    constexpr std::size_t byeDetail = 256;
    constexpr std::size_t app = 64;
    constexpr std::size_t version = 32;
    constexpr std::size_t reason = 32;
    constexpr std::size_t id = 32;
} // namespace limits

/** The formats a session can carry: a rate or channel count outside these
    ranges is refused ("format"), a maximum block outside its range is sent
    clamped into it. */
namespace formats
{
    constexpr double lowestRate = 8000.0;
    constexpr double highestRate = 384000.0;
    constexpr std::int32_t mostChannels = 8;
    constexpr std::int32_t mostFrames = 65536;
} // namespace formats

/** The Hello JSON, keys in their fixed order, long texts cut. Allocates. */
std::string toJson (const Hello& hello);

/** A sample rate as the protocol's integer: rounded, halves away from zero. */
std::int64_t roundedRate (double rate) noexcept;

/** Whether `text` is a bridge id: exactly 32 characters, each one of
    "0123456789abcdef". Any thread; never allocates. */
bool isBridgeId (std::string_view text) noexcept;

/** The application's answer to the Hello. */
struct Welcome
{
    std::string app;
    std::string version;
    bool accept = false;
    std::optional<std::string> reason; ///< present exactly when refused
    std::string id;                    ///< 32 lower-case hexadecimal characters
};

/** Reads one Welcome payload. On false `error` holds the reader's error text
    and `welcome` may be partly filled; on true `error` is empty. */
bool readWelcome (const void* bytes, std::size_t count, Welcome& welcome, std::string& error);

/** The Welcome JSON as the application writes it: "accept", "app",
    "version", then "reason" only when refused (empty when the Welcome has
    none), then "id", each text cut to its limit so that it reads back as
    written. Any thread; allocates. */
std::string toJson (const Welcome& welcome);

} // namespace bridge::proto
