#include "capture/Ring.h"

#include "proto/Hello.h"

#include "proto/LittleEndian.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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
    assert (capacity >= 64 && capacity % 8 == 0);
}

std::uint64_t Ring::capacityFor (double rate, int channels, int maxFrames) noexcept
{
    // A rate the host could not have meant (NaN, infinite, negative) must not
    // reach the integer conversions below, whose result would be undefined.
    // Nor must an absurdly high one: no session carries a rate above the
    // protocol's highest, so no ring needs to hold more than two seconds of it.
    const auto usableRate = std::isfinite (rate) && rate > 0.0 ? std::min (rate, proto::formats::highestRate) : 0.0;
    const auto block = std::clamp (maxFrames, 16, 8192);

    const auto blocks = static_cast<std::uint64_t> (std::ceil (2.0 * usableRate / block));
    const auto samples = static_cast<std::uint64_t> (std::max (channels, 0))
                         * static_cast<std::uint64_t> (std::ceil (usableRate));
    const auto bytes = blocks * 120 + samples * 8 + 30720;
    return bytes < 65 ? 64 : bytes;
}

std::uint8_t* Ring::reserve (RecordType type, std::uint64_t size) noexcept
{
    assert (size >= 8 && size % 8 == 0);

    // The size word is 32 bits wide: a larger record could not be read back.
    if (size > 0xffffffffu)
        return nullptr;

    const auto written = head.load (std::memory_order_relaxed);
    const auto free = capacity - (written - tail.load (std::memory_order_acquire));
    const auto contiguous = capacity - headOffset;

    if (size <= contiguous)
    {
        if (size > free)
            return nullptr;

        writeStart = written;
        writeOffset = headOffset;
    }
    else
    {
        // The record goes to offset 0, so the bytes skipped at the end count too.
        if (contiguous + size > free)
            return nullptr;

        storeSizeAndType (data + headOffset, contiguous, static_cast<std::uint32_t> (RecordType::Skip));
        writeStart = written + contiguous;
        writeOffset = 0;
    }

    writeSize = size;
    writeType = static_cast<std::uint32_t> (type);
    return data + writeOffset + 8;
}

void Ring::commit() noexcept
{
    storeSizeAndType (data + writeOffset, writeSize, writeType);

    // A record never crosses the end of the storage, so the end is where the next one wraps.
    headOffset = writeOffset + writeSize == capacity ? 0 : writeOffset + writeSize;
    head.store (writeStart + writeSize, std::memory_order_release);
}

const std::uint8_t* Ring::peek() noexcept
{
    for (;;)
    {
        const auto read = tail.load (std::memory_order_relaxed);

        if (read == head.load (std::memory_order_acquire))
            return nullptr;

        const auto* record = data + tailOffset;
        const auto size = recordSize (record);

        if (recordType (record) != RecordType::Skip)
        {
            readSize = size;
            return record;
        }

        // A Skip always runs to the end of the storage.
        tailOffset = 0;
        tail.store (read + size, std::memory_order_release);
    }
}

void Ring::release() noexcept
{
    tailOffset = tailOffset + readSize == capacity ? 0 : tailOffset + readSize;
    tail.store (tail.load (std::memory_order_relaxed) + readSize, std::memory_order_release);
    readSize = 0;
}

bool Ring::drained() const noexcept
{
    return tail.load (std::memory_order_acquire) == head.load (std::memory_order_acquire);
}

} // namespace bridge
