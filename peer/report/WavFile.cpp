/*
 * Loads a whole file into memory and walks its RIFF chunks, taking the format from "fmt " and
 * returning at the first "data" chunk. Anything that is not 32-bit float yields nothing.
 */
#include "WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace report
{

namespace
{
    // The top byte is widened to unsigned first, as shifting it by 24 as an int could reach the
    // sign bit.
    std::uint32_t u32 (const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t { p[3] } << 24); }
    std::uint16_t u16 (const std::uint8_t* p) { return static_cast<std::uint16_t> (p[0] | (p[1] << 8)); }
} // namespace

std::optional<WavFile> readFloatWav (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    if (! file)
        return std::nullopt;
    const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    WavFile wav;
    bool isFloat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + at;
        const auto size = u32 (chunk + 4);
        const auto* body = chunk + 8;
        // Clamped to the bytes present, so a file cut short still yields the samples it holds.
        const auto available = std::min<std::size_t> (size, bytes.size() - at - 8);

        if (std::memcmp (chunk, "fmt ", 4) == 0 && available >= 16)
        {
            const auto tag = u16 (body);
            wav.channels = u16 (body + 2);
            wav.rate = u32 (body + 4);
            const auto bits = u16 (body + 14);
            // 0xfffe: the extensible form names its real format in its sub-format GUID.
            const bool extensibleFloat = tag == 0xfffe && available >= 26 && u16 (body + 24) == 3;
            isFloat = bits == 32 && (tag == 3 || extensibleFloat);
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            // The format must come before the data; without it the samples could not be
            // interpreted.
            if (! isFloat || wav.channels == 0)
                return std::nullopt;
            // Whole samples only: 10 bytes give 2 floats.
            wav.samples.resize (available / 4);
            std::memcpy (wav.samples.data(), body, wav.samples.size() * 4);
            return wav;
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace report
