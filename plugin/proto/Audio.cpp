/*
 * Turns audio blocks into wire frames and reads their headers and samples back. A whole frame is
 * built by appending envelope and audio header from a stack array, then the samples behind them.
 * The load functions mirror the store functions offset for offset, so a layout change must touch
 * both.
 */
#include "proto/Audio.h"

#include "proto/Frame.h"

#include <bit>
#include <cstring>

namespace bridge::proto
{

void storeAudioHeader (std::uint8_t* at, const AudioHeader& header) noexcept
{
    // Flags and timeline both come from this copy, so a cleared bit always travels with a zero
    // value; the restart bit passes through.
    const auto host = header.host.sanitised();

    // Zeroes the bytes no store below reaches: 24 to 31, and 84 to 87 behind the 52-byte timeline.
    std::memset (at, 0, audioHeaderSize);
    le::store (at + 0, header.sequence);
    le::store (at + 4, header.rate);
    le::store (at + 8, header.frame);
    le::store (at + 16, header.frames);
    le::store (at + 20, header.channels);
    le::store (at + 22, host.flags);
    storeTimeline (at + 32, host);
}

AudioHeader loadAudioHeader (const std::uint8_t* at) noexcept
{
    AudioHeader h;
    h.sequence = le::load<std::uint32_t> (at);
    h.rate = le::load<std::uint32_t> (at + 4);
    h.frame = le::load<std::uint64_t> (at + 8);
    // Taken as received: the caller must check frames and channels against their limits before
    // sizing anything by them.
    h.frames = le::load<std::uint32_t> (at + 16);
    h.channels = le::load<std::uint16_t> (at + 20);
    h.host.flags = le::load<std::uint16_t> (at + 22);
    loadTimeline (at + 32, h.host);
    return h;
}

void appendSamples (Bytes& out, const float* interleaved, std::size_t count)
{
    // An offset, since resize may move the buffer; for the same reason `interleaved` must not
    // point into `out`.
    const auto at = out.size();
    out.resize (at + count * sizeof (float));
    storeSamples (out.data() + at, interleaved, count);
}

// Samples are the float bits, little-endian like every other number on the
// wire: on a little-endian machine that is one copy.
void storeSamples (std::uint8_t* at, const float* samples, std::size_t count) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy (at, samples, count * sizeof (float));
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            // Copying the bits avoids reading a float through an integer pointer.
            std::memcpy (&bits, samples + i, sizeof bits);
            le::store (at + i * sizeof bits, bits);
        }
    }
}

void loadSamples (float* samples, const std::uint8_t* at, std::size_t count) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy (samples, at, count * sizeof (float));
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto bits = le::load<std::uint32_t> (at + i * sizeof (std::uint32_t));
            std::memcpy (samples + i, &bits, sizeof bits);
        }
    }
}

void appendAudioFrame (Bytes& out, const AudioHeader& header, const float* interleaved)
{
    // 512 frames of 2 channels give 1024 samples, so a payload of 88 + 4096 = 4184 bytes; the
    // envelope's 8 are not counted.
    const auto count = std::size_t { header.frames } * header.channels;
    const auto payload = audioHeaderSize + count * sizeof (float);

    std::uint8_t head[frameHeaderSize + audioHeaderSize];
    storeFrameHeader (head, static_cast<std::uint16_t> (FrameType::Audio), static_cast<std::uint32_t> (payload));
    storeAudioHeader (head + frameHeaderSize, header);
    out.insert (out.end(), head, head + sizeof head);
    appendSamples (out, interleaved, count);
}

} // namespace bridge::proto
