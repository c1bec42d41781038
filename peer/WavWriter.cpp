#include "WavWriter.h"

#include "proto/Audio.h"
#include "proto/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <unistd.h>

namespace peer
{

namespace
{
    constexpr std::size_t headerSize = 58; // RIFF + fmt (18) + fact + data headers
    constexpr std::uint16_t ieeeFloat = 3;

    bool writeAt (int fd, const void* data, std::size_t size, std::uint64_t offset)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        while (size > 0)
        {
            const auto n = ::pwrite (fd, bytes, size, static_cast<off_t> (offset));
            if (n <= 0)
                return false;
            bytes += n;
            size -= static_cast<std::size_t> (n);
            offset += static_cast<std::uint64_t> (n);
        }
        return true;
    }
} // namespace

WavWriter::WavWriter (int newFile, std::uint32_t rateToUse, std::uint16_t channelsToUse, unsigned stagger)
    : fd (newFile), rate (rateToUse), channels (channelsToUse), gatherNow (gatherBytes + gatherBytes / 32 * (stagger % 32))
{
    if (fd >= 0 && ! writeHeader())
        close();
}

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::write (std::uint64_t at, const float* interleaved, std::uint32_t frames)
{
    if (fd < 0)
        return false;

    const auto frameBytes = std::uint64_t { channels } * 4;
    const bool continues = at == gatheredAt + gathered.size() / frameBytes;
    if ((! continues || gathered.size() >= gatherNow) && ! flush())
        return false;
    if (gathered.empty())
        gatheredAt = at;

    const auto start = gathered.size();
    gathered.resize (start + frames * frameBytes);
    bridge::proto::storeSamples (gathered.data() + start, interleaved, std::size_t { frames } * channels);

    framesSpanned = std::max (framesSpanned, at + frames);
    return true;
}

bool WavWriter::flush()
{
    if (gathered.empty())
        return true;

    const auto frameBytes = std::uint64_t { channels } * 4;
    const bool written = writeAt (fd, gathered.data(), gathered.size(), headerSize + gatheredAt * frameBytes);
    gathered.clear();
    gatherNow = gatherBytes;
    return written;
}

bool WavWriter::writeHeader()
{
    using bridge::proto::le::store;
    const auto dataBytes = static_cast<std::uint32_t> (framesSpanned * channels * 4);
    std::uint8_t h[headerSize] {};

    std::memcpy (h, "RIFF", 4);
    store (h + 4, static_cast<std::uint32_t> (headerSize - 8 + dataBytes));
    std::memcpy (h + 8, "WAVEfmt ", 8);
    store (h + 16, std::uint32_t { 18 });
    store (h + 20, ieeeFloat);
    store (h + 22, channels);
    store (h + 24, rate);
    store (h + 28, rate * channels * 4u);
    store (h + 32, static_cast<std::uint16_t> (channels * 4));
    store (h + 34, std::uint16_t { 32 });
    store (h + 36, std::uint16_t { 0 });
    std::memcpy (h + 38, "fact", 4);
    store (h + 42, std::uint32_t { 4 });
    store (h + 46, static_cast<std::uint32_t> (framesSpanned));
    std::memcpy (h + 50, "data", 4);
    store (h + 54, dataBytes);

    return writeAt (fd, h, sizeof h, 0);
}

void WavWriter::close()
{
    if (fd < 0)
        return;

    flush();

    // Frames past the last written stay as the file's holes: extend the file
    // so a trailing gap reads as silence rather than a short file.
    const auto end = headerSize + framesSpanned * channels * 4;
    if (::ftruncate (fd, static_cast<off_t> (end)) == 0)
        writeHeader();
    ::close (fd);
    fd = -1;
}

} // namespace peer
