#pragma once

#include "proto/Host.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace bridge
{

/** What a ring record carries. A Skip record only fills the bytes up to the
    physical end of a ring's storage, so that the next record starts at 0. */
enum class RecordType : std::uint32_t
{
    Skip = 0,
    Audio = 1,
    TransportChange = 2,
};

/** Bytes before an audio record's samples: the size and type words, the
    header and 12 bytes of zero padding. The header's fields need 100 bytes
    (104 would keep the samples 8-aligned); the padding keeps every record the
    size it has always been, so a ring sized by Ring::capacityFor holds as many
    blocks as before and a full one drops the same blocks at the same moments. */
constexpr std::uint64_t recordHeaderSize = 112;

/** Offset of the samples from the header pointer that Ring::reserve returns. */
constexpr std::size_t samplesFromHeader = recordHeaderSize - 8;

/** Samples are copied into records as the machine's 32-bit floats, which the
    layout defines as little-endian: every target of the plug-in is. */
static_assert (std::endian::native == std::endian::little);

/** Everything in a record header after its size and type words. The sample
    rate is not among them: every record of a ring has the rate of the ring's
    Capture::Format, which the reader takes with the ring. */
struct RecordHeader
{
    /** Bits of `flags`. */
    static constexpr std::uint32_t discontinuity = 0x1; ///< a prepare or a reset came before this block
    static constexpr std::uint32_t started = 0x2;       ///< the transport started playing with this block

    std::uint64_t frame = 0;     ///< frame index of the block's first frame
    std::uint64_t stopFrame = 0; ///< frame index at which the transport last stopped
    std::uint32_t stopSerial = 0;
    std::uint32_t frames = 0;    ///< samples per channel in the block
    std::uint32_t channels = 0;
    std::uint32_t flags = 0;
    proto::Host host;

    bool operator== (const RecordHeader&) const = default;
};

/** Size of an audio record of `frames` x `channels` samples: the header plus
    4 bytes a sample, rounded up to a multiple of 8. Any thread; never allocates. */
constexpr std::uint64_t audioRecordSize (std::uint64_t frames, std::uint64_t channels) noexcept
{
    return (recordHeaderSize + 4 * frames * channels + 7) & ~std::uint64_t { 7 };
}

/** Writes the header fields at `header` (the pointer Ring::reserve returned,
    8 bytes into the record), padding as zeros. Any thread; never allocates. */
void storeRecordHeader (std::uint8_t* header, const RecordHeader& fields) noexcept;

/** Reads the header fields of the record that starts at `record` (the pointer
    Ring::peek returned). Any thread; never allocates. */
RecordHeader loadRecordHeader (const std::uint8_t* record) noexcept;

/** The size word of the record that starts at `record`. */
std::uint32_t recordSize (const std::uint8_t* record) noexcept;

/** The type word of the record that starts at `record`. */
RecordType recordType (const std::uint8_t* record) noexcept;

/** The interleaved samples of the audio record that starts at `record`. */
inline const float* recordSamples (const std::uint8_t* record) noexcept
{
    return reinterpret_cast<const float*> (record + recordHeaderSize);
}

} // namespace bridge
