#include "capture/Record.h"

#include "proto/LittleEndian.h"

#include <cstring>

namespace bridge
{

namespace le = proto::le;

void storeRecordHeader (std::uint8_t* header, const RecordHeader& fields) noexcept
{
    // Offsets below are from the start of the record; `header` is 8 bytes in.
    auto* record = header - 8;
    le::store (record + 8, fields.frame);
    le::store (record + 16, fields.stopFrame);
    le::store (record + 24, fields.stopSerial);
    le::store (record + 28, fields.frames);
    le::store (record + 32, fields.channels);
    le::store (record + 36, fields.flags);
    le::storeDouble (record + 40, fields.rate);
    le::store (record + 48, fields.host.flags);
    std::memset (record + 50, 0, 6);
    proto::storeTimeline (record + 56, fields.host);
    std::memset (record + 108, 0, 4);
}

RecordHeader loadRecordHeader (const std::uint8_t* record) noexcept
{
    RecordHeader fields;
    fields.frame = le::load<std::uint64_t> (record + 8);
    fields.stopFrame = le::load<std::uint64_t> (record + 16);
    fields.stopSerial = le::load<std::uint32_t> (record + 24);
    fields.frames = le::load<std::uint32_t> (record + 28);
    fields.channels = le::load<std::uint32_t> (record + 32);
    fields.flags = le::load<std::uint32_t> (record + 36);
    fields.rate = le::loadDouble (record + 40);
    fields.host.flags = le::load<std::uint16_t> (record + 48);
    proto::loadTimeline (record + 56, fields.host);
    return fields;
}

std::uint32_t recordSize (const std::uint8_t* record) noexcept
{
    return le::load<std::uint32_t> (record);
}

RecordType recordType (const std::uint8_t* record) noexcept
{
    return static_cast<RecordType> (le::load<std::uint32_t> (record + 4));
}

} // namespace bridge
