/*
 * Builds and splits the length-prefixed frames of a connection. Writers append a header and
 * payload to a byte array; on the receiving side push() gathers raw bytes and next() cuts complete
 * frames out of them, holding each length against maxPayload() first. Consuming only advances a
 * read offset, so taking a frame does not move the bytes behind it.
 */
#include "proto/Frame.h"

#include <algorithm>
#include <cassert>

namespace bridge::proto
{

std::uint32_t maxPayload (std::uint16_t type) noexcept
{
    switch (static_cast<FrameType> (type))
    {
        case FrameType::Hello:
        case FrameType::Welcome:
        case FrameType::Status:
        case FrameType::Control:
        case FrameType::Bye:
            return maxJsonPayload;
        case FrameType::KeepAlive:
            return 0;
        case FrameType::Audio:
            break;
    }
    return maxAudioPayload;
}

void storeFrameHeader (std::uint8_t* at, std::uint16_t type, std::uint32_t length) noexcept
{
    le::store (at, length);
    le::store (at + 4, type);
    le::store (at + 6, std::uint16_t { 0 });
}

void appendFrame (Bytes& out, std::uint16_t type, const void* data, std::size_t size)
{
    const auto at = out.size();
    out.resize (at + frameHeaderSize);
    storeFrameHeader (out.data() + at, type, static_cast<std::uint32_t> (size));

    if (size > 0)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        out.insert (out.end(), bytes, bytes + size);
    }
}

void appendJson (Bytes& out, FrameType type, std::string_view text)
{
    appendFrame (out, static_cast<std::uint16_t> (type), text.data(), text.size());
}

void FrameReader::push (const void* bytes, std::size_t count)
{
    // With 100 bytes held and 50 consumed, the other 50 move to the front; with 49 consumed
    // nothing moves.
    if (readOffset != 0 && readOffset >= buffer.size() / 2)
    {
        buffer.erase (buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t> (readOffset));
        readOffset = 0;
    }

    if (count > 0)
    {
        const auto* data = static_cast<const std::uint8_t*> (bytes);
        buffer.insert (buffer.end(), data, data + count);
    }
}

FrameReader::Result FrameReader::next (std::uint16_t& type, Bytes& payload)
{
    const auto available = unread();
    if (available < frameHeaderSize)
        return Result::NeedMore;

    const auto* header = peek();
    const auto length = le::load<std::uint32_t> (header);
    // The caller's type changes here even if the call then returns TooLong, or NeedMore for an
    // unfinished payload.
    type = le::load<std::uint16_t> (header + 4);

    // Tested before waiting for the payload, so an oversized length is refused from the 8 header
    // bytes alone; a KeepAlive of length 1 is already too long.
    if (length > maxPayload (type))
        return Result::TooLong;

    // The subtraction cannot wrap, because at least a whole header is available here.
    if (available - frameHeaderSize < length)
        return Result::NeedMore;

    payload.assign (header + frameHeaderSize, header + frameHeaderSize + length);
    readOffset += frameHeaderSize + length;
    return Result::Frame;
}

void FrameReader::consume (std::size_t count) noexcept
{
    assert (count <= unread());
    readOffset += std::min (count, unread());
}

} // namespace bridge::proto
