#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report
{

/** A 32-bit float WAV file read whole: interleaved samples and channel count. */
struct WavFile
{
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<float> samples;

    std::uint64_t frames() const noexcept { return channels == 0 ? 0 : samples.size() / channels; }
};

/** Reads a float WAV (format 3, or extensible); nothing when it is not one. */
std::optional<WavFile> readFloatWav (const std::string& path);

} // namespace report
