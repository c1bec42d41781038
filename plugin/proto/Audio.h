#pragma once

#include "proto/Host.h"
#include "proto/LittleEndian.h"

#include <cstdint>

namespace bridge::proto
{

constexpr std::size_t audioHeaderSize = 88;
constexpr std::uint32_t maxAudioFrames = 8192;
constexpr std::uint16_t maxAudioChannels = 8;

/** The header of one audio frame, before it is written. */
struct AudioHeader
{
    std::uint32_t sequence = 0; ///< the frame's sequence number in the session
    std::uint32_t rate = 0;     ///< sample rate rounded to an integer
    std::uint64_t frame = 0;    ///< frame index of the first frame carried
    std::uint32_t frames = 0;
    std::uint16_t channels = 0;
    Host host;                  ///< bit 4 of its flags is the restart mark
};

/** Writes the 88 header bytes at `at`: the Host's unusable values are sent
    with their bit clear and 0 (Host::sanitised). Never allocates. */
void storeAudioHeader (std::uint8_t* at, const AudioHeader& header) noexcept;

/** Reads the 88 header bytes at `at`, as the application does. Never allocates. */
AudioHeader loadAudioHeader (const std::uint8_t* at) noexcept;

/** Appends one whole audio frame: envelope of type 5, the header, then
    frames x channels interleaved 32-bit samples. Allocates as `out` grows. */
void appendAudioFrame (Bytes& out, const AudioHeader& header, const float* interleaved);

/** Appends `count` samples in wire order, for a writer that lengthens the
    audio frame at the end of `out`. Allocates as `out` grows. */
void appendSamples (Bytes& out, const float* interleaved, std::size_t count);

/** Writes `count` samples at `at` in wire order (32-bit little-endian
    floats, as in WAV files too). Never allocates. */
void storeSamples (std::uint8_t* at, const float* samples, std::size_t count) noexcept;

/** Reads `count` samples in wire order from `at`. Never allocates. */
void loadSamples (float* samples, const std::uint8_t* at, std::size_t count) noexcept;

} // namespace bridge::proto
