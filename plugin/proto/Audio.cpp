#include "proto/Audio.h"

#include "proto/Frame.h"

#include <cstring>

namespace bridge::proto
{

void storeAudioHeader (std::uint8_t* at, const AudioHeader& header) noexcept
{
    const auto host = header.host.sanitised();

    std::memset (at, 0, audioHeaderSize);
    le::store (at + 0, header.sequence);
    le::store (at + 4, header.rate);
    le::store (at + 8, header.frame);
    le::store (at + 16, header.frames);
    le::store (at + 20, header.channels);
    le::store (at + 22, host.flags);
    le::store (at + 32, host.samples);
    le::storeDouble (at + 40, host.seconds);
    le::storeDouble (at + 48, host.ppq);
    le::storeDouble (at + 56, host.bpm);
    le::storeDouble (at + 64, host.loopStart);
    le::storeDouble (at + 72, host.loopEnd);
    le::store (at + 80, host.timeSigNumerator);
    le::store (at + 82, host.timeSigDenominator);
}

void appendAudioFrame (Bytes& out, const AudioHeader& header, const float* interleaved)
{
    const auto sampleBytes = std::size_t { header.frames } * header.channels * sizeof (float);
    const auto payload = audioHeaderSize + sampleBytes;

    const auto at = out.size();
    out.resize (at + frameHeaderSize + payload);

    auto* frame = out.data() + at;
    storeFrameHeader (frame, static_cast<std::uint16_t> (FrameType::Audio), static_cast<std::uint32_t> (payload));
    storeAudioHeader (frame + frameHeaderSize, header);

    // Samples go out as the host's float bits, little-endian like every
    // other number on the wire.
    auto* samples = frame + frameHeaderSize + audioHeaderSize;
    const auto count = std::size_t { header.frames } * header.channels;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, interleaved + i, sizeof bits);
        le::store (samples + i * sizeof bits, bits);
    }
}

} // namespace bridge::proto
