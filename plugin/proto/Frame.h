#pragma once

#include "proto/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bridge::proto
{

/** Frame type codes of the envelope. */
enum class FrameType : std::uint16_t
{
    Hello = 1,
    Welcome = 2,
    Status = 3,
    Control = 4,
    Audio = 5,
    KeepAlive = 6,
    Bye = 7,
};

constexpr std::size_t frameHeaderSize = 8;
constexpr std::uint32_t maxJsonPayload = 65536;

/** 88-byte audio header and 65536 four-byte samples (8192 frames of 8 channels). */
constexpr std::uint32_t maxAudioPayload = 262232;

/** The largest payload a frame of this type may carry, inclusive. Unknown
    codes get the audio limit. */
std::uint32_t maxPayload (std::uint16_t type) noexcept;

/** Appends the 8-byte header (length, type, reserved 0) and the payload to
    `out`, which is never cleared. `data` may be null when `size` is 0.
    Any thread; allocates as `out` grows. */
void appendFrame (Bytes& out, std::uint16_t type, const void* data, std::size_t size);

/** Appends a JSON text as one frame; no terminator is sent. */
void appendJson (Bytes& out, FrameType type, std::string_view text);

/** Writes only the 8-byte header at `at`: for writers that build the payload
    in place behind it. Never allocates. */
void storeFrameHeader (std::uint8_t* at, std::uint16_t type, std::uint32_t length) noexcept;

/** Incremental decoder of the frame stream of one connection.

    One per connection, used by one thread at a time: the bridge's Link
    thread through the handshake, then the session thread for the rest of
    the connection. The buffer keeps received bytes until they are consumed;
    it is compacted only when the consumed prefix is at least half of it, so
    each byte moves a constant number of times on average. */
class FrameReader
{
public:
    enum class Result
    {
        NeedMore = 0, ///< no complete frame yet; nothing consumed
        Frame = 1,    ///< one frame consumed into type and payload
        TooLong = 2,  ///< the next frame's length exceeds its type's limit; nothing consumed
    };

    /** Appends received bytes; any count, including 0. Allocates as the buffer grows. */
    void push (const void* bytes, std::size_t count);

    /** Takes the next complete frame. `payload` is the caller's array, reused
        across calls so that steady reading stops allocating once it has grown
        to the largest frame. */
    Result next (std::uint16_t& type, Bytes& payload);

    /** Bytes received and not yet consumed. */
    std::size_t unread() const noexcept { return buffer.size() - readOffset; }

    /** The first unread byte; valid until the next push. */
    const std::uint8_t* peek() const noexcept { return buffer.data() + readOffset; }

    /** Consumes `count` raw bytes (at most `unread()`): the handshake reads its
        fixed-size challenge out of the stream before framing starts. */
    void consume (std::size_t count) noexcept;

private:
    Bytes buffer;
    std::size_t readOffset = 0;
};

} // namespace bridge::proto
