#include "capture/Ring.h"

#include "proto/Hello.h"
#include "proto/LittleEndian.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace bridge
{

namespace
{
void storeSizeAndType (std::uint8_t* record, std::uint64_t size, std::uint32_t type) noexcept
{
    proto::le::store (record, static_cast<std::uint32_t> (size));
    proto::le::store (record + 4, type);
}
} // namespace

Ring::Ring (std::uint64_t capacityInBytes)
    : storage (std::make_unique<std::uint8_t[]> (capacityInBytes)),
      data (storage.get()),
      capacity (capacityInBytes)
{
    // Here, where the class is complete and its members may be named.
    static_assert (alignof (Ring) >= cacheSeparation && offsetof (Ring, writer) % cacheSeparation == 0
                       && offsetof (Ring, capacity) < offsetof (Ring, writer),
                   "the fields both sides read must not share the writer's lines");
    static_assert (offsetof (Ring, reader) - offsetof (Ring, writer) >= cacheSeparation,
                   "the writer's and the reader's fields must be two lines apart");
    static_assert (sizeof (Ring) - offsetof (Ring, reader) >= cacheSeparation,
                   "whatever follows a ring in memory must not share the reader's lines");

    assert (capacity >= 64 && capacity % 8 == 0);
}

std::uint64_t Ring::capacityFor (double rate, int channels, int maxFrames) noexcept
{
    constexpr std::uint64_t secondsHeld = 2;
    constexpr std::uint64_t bytesPerSample = 4;

    // Blocks are counted as 16...8192 frames long whatever the host announces:
    // 1-frame blocks would make a ring mostly of header room, and an
    // announced maximum beyond what one audio frame carries says nothing of
    // the blocks that actually come.
    constexpr int shortestBlock = 16;
    constexpr int longestBlock = 8192;

    // Each block's record: its header, and its samples rounded up to 8 bytes.
    constexpr std::uint64_t bytesPerBlock = recordHeaderSize + 8;

    // Room for as many records again beyond the blocks: transport changes,
    // the Skip before a wrap, blocks shorter than counted.
    constexpr std::uint64_t spareRecords = 256;

    constexpr std::uint64_t smallestRing = 64;

    // A rate the host could not have meant (NaN, infinite, negative) must not
    // reach the integer conversions below, whose result would be undefined.
    // Nor must an absurdly high one: no session carries a rate above the
    // protocol's highest, so no ring needs to hold more than two seconds of it.
    const auto usableRate = std::isfinite (rate) && rate > 0.0 ? std::min (rate, proto::formats::highestRate) : 0.0;
    const auto block = std::clamp (maxFrames, shortestBlock, longestBlock);

    const auto blocks = static_cast<std::uint64_t> (std::ceil (static_cast<double> (secondsHeld) * usableRate / block));
    const auto samplesPerSecond = static_cast<std::uint64_t> (std::max (channels, 0))
                                  * static_cast<std::uint64_t> (std::ceil (usableRate));
    const auto bytes = (blocks + spareRecords) * bytesPerBlock + samplesPerSecond * secondsHeld * bytesPerSample;
    return std::max (bytes, smallestRing);
}

std::uint8_t* Ring::reserve (RecordType type, std::uint64_t size) noexcept
{
    assert (size >= 8 && size % 8 == 0);

    // The size word is 32 bits wide: a larger record could not be read back.
    if (size > 0xffffffffu)
        return nullptr;

    const auto written = writer.head.load (std::memory_order_relaxed);
    const auto contiguous = capacity - writer.headOffset;

    // A record that does not fit before the end goes to offset 0, so the
    // bytes skipped at the end count too.
    const bool wraps = size > contiguous;
    if (! roomFor (written, wraps ? contiguous + size : size))
        return nullptr;

    if (wraps)
    {
        storeSizeAndType (data + writer.headOffset, contiguous, static_cast<std::uint32_t> (RecordType::Skip));
        writer.writeStart = written + contiguous;
        writer.writeOffset = 0;
    }
    else
    {
        writer.writeStart = written;
        writer.writeOffset = writer.headOffset;
    }

    writer.writeSize = size;
    writer.writeType = static_cast<std::uint32_t> (type);
    return data + writer.writeOffset + 8;
}

bool Ring::roomFor (std::uint64_t written, std::uint64_t needed) noexcept
{
    // The copy of tail is never ahead of tail, so it can only understate the
    // room: a yes from it is a yes.
    if (capacity - (written - writer.tailSeen) >= needed)
        return true;

    // Acquire: the reader is done with every byte before the tail it released.
    writer.tailSeen = reader.tail.load (std::memory_order_acquire);
    return capacity - (written - writer.tailSeen) >= needed;
}

void Ring::commit() noexcept
{
    storeSizeAndType (data + writer.writeOffset, writer.writeSize, writer.writeType);

    // A record never crosses the end of the storage, so the end is where the next one wraps.
    const auto end = writer.writeOffset + writer.writeSize;
    writer.headOffset = end == capacity ? 0 : end;
    writer.head.store (writer.writeStart + writer.writeSize, std::memory_order_release);
}

const std::uint8_t* Ring::peek() noexcept
{
    for (;;)
    {
        const auto read = reader.tail.load (std::memory_order_relaxed);

        // Every record before the copy of head was made visible by the
        // acquire that read it; head itself is read only when they are used up.
        if (read == reader.headSeen)
        {
            reader.headSeen = writer.head.load (std::memory_order_acquire);
            if (read == reader.headSeen)
                return nullptr;
        }

        const auto* record = data + reader.tailOffset;
        const auto size = recordSize (record);

        if (recordType (record) != RecordType::Skip)
        {
            reader.readSize = size;
            return record;
        }

        // A Skip always runs to the end of the storage.
        reader.tailOffset = 0;
        reader.tail.store (read + size, std::memory_order_release);
    }
}

void Ring::release() noexcept
{
    const auto end = reader.tailOffset + reader.readSize;
    reader.tailOffset = end == capacity ? 0 : end;
    reader.tail.store (reader.tail.load (std::memory_order_relaxed) + reader.readSize, std::memory_order_release);
    reader.readSize = 0;
}

bool Ring::drained() const noexcept
{
    return reader.tail.load (std::memory_order_acquire) == writer.head.load (std::memory_order_acquire);
}

} // namespace bridge
