/*
 * Converts a record's header between its fields and little-endian bytes at fixed offsets. The
 * writer fills the header between Ring::reserve and Ring::commit, and the reader decodes it from
 * the pointer Ring::peek returns. The size and type words are only read here, since Ring writes
 * them.
 */
#include "capture/Record.h"

#include "proto/LittleEndian.h"

#include <cstring>

namespace bridge
{

namespace le = proto::le;

namespace
{
    // Offsets from the start of the record, past its size and type words.
    constexpr std::size_t frameAt = 8;
    constexpr std::size_t stopFrameAt = 16;
    constexpr std::size_t stopSerialAt = 24;
    constexpr std::size_t framesAt = 28;
    constexpr std::size_t channelsAt = 32;
    constexpr std::size_t flagsAt = 36;
    constexpr std::size_t hostFlagsAt = 40;
    constexpr std::size_t timelineAt = 48; ///< after 6 bytes of padding
    constexpr std::size_t paddingAt = timelineAt + proto::hostTimelineSize;

    // Keeps the length of the last memset in storeRecordHeader from wrapping around to a huge
    // unsigned value.
    static_assert (paddingAt <= recordHeaderSize);
} // namespace

// Writes bytes 8 to 111 of the record, leaving the first 8 to Ring::commit.
void storeRecordHeader (std::uint8_t* header, const RecordHeader& fields) noexcept
{
    // `header` is 8 bytes into the record, where Ring::reserve points.
    auto* record = header - 8;
    le::store (record + frameAt, fields.frame);
    le::store (record + stopFrameAt, fields.stopFrame);
    le::store (record + stopSerialAt, fields.stopSerial);
    le::store (record + framesAt, fields.frames);
    le::store (record + channelsAt, fields.channels);
    le::store (record + flagsAt, fields.flags);
    le::store (record + hostFlagsAt, fields.host.flags);
    // Clears bytes 42 to 47 (48 - 40 - 2 = 6), which could otherwise keep data from an earlier lap
    // of the ring.
    std::memset (record + hostFlagsAt + 2, 0, timelineAt - hostFlagsAt - 2);
    proto::storeTimeline (record + timelineAt, fields.host);
    std::memset (record + paddingAt, 0, recordHeaderSize - paddingAt);
}

// Takes the record's start, not the pointer 8 bytes in that storeRecordHeader takes.
RecordHeader loadRecordHeader (const std::uint8_t* record) noexcept
{
    RecordHeader fields;
    fields.frame = le::load<std::uint64_t> (record + frameAt);
    fields.stopFrame = le::load<std::uint64_t> (record + stopFrameAt);
    fields.stopSerial = le::load<std::uint32_t> (record + stopSerialAt);
    fields.frames = le::load<std::uint32_t> (record + framesAt);
    fields.channels = le::load<std::uint32_t> (record + channelsAt);
    fields.flags = le::load<std::uint32_t> (record + flagsAt);
    fields.host.flags = le::load<std::uint16_t> (record + hostFlagsAt);
    proto::loadTimeline (record + timelineAt, fields.host);
    return fields;
}

std::uint32_t recordSize (const std::uint8_t* record) noexcept
{
    return le::load<std::uint32_t> (record);
}

// A Skip can be just 8 bytes long, so check the type before reading further fields.
RecordType recordType (const std::uint8_t* record) noexcept
{
    return static_cast<RecordType> (le::load<std::uint32_t> (record + 4));
}

} // namespace bridge
