/*
 * Writes float samples to disk as a WAV stream whose length is not known until the end. The
 * constructor puts down a header that counts zero frames, which reserves the first 58 bytes;
 * append() then interleaves each block behind it, and close() goes back to fill in the real sizes.
 * A failed write stops further appending, and a null handle makes both append() and close() return
 * at once.
 */
#include "FloatWav.h"

#include <algorithm>
#include <cstring>

namespace host
{

namespace
{
    constexpr std::size_t headerSize = 58;

    void store16 (std::uint8_t* at, std::uint32_t value) noexcept
    {
        at[0] = static_cast<std::uint8_t> (value);
        at[1] = static_cast<std::uint8_t> (value >> 8);
    }

    // Low half first, since WAV fields are little-endian whatever the host's byte order.
    void store32 (std::uint8_t* at, std::uint32_t value) noexcept
    {
        store16 (at, value & 0xffff);
        store16 (at + 2, value >> 16);
    }
} // namespace

FloatWav::FloatWav (const std::string& path, std::uint32_t rateToUse, int channelsToUse)
    : rate (rateToUse), channels (channelsToUse)
{
    file = std::fopen (path.c_str(), "wb");
    // A header that cannot be written closes the file, so isOpen() reports false.
    if (file != nullptr && ! writeHeader())
        close();
}

FloatWav::~FloatWav()
{
    close();
}

bool FloatWav::append (const juce::AudioBuffer<float>& buffer, int count)
{
    if (file == nullptr || failed)
        return false;

    const auto samples = static_cast<std::size_t> (count) * static_cast<std::size_t> (channels);
    interleaved.resize (std::max (interleaved.size(), samples * 4));

    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c);
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, source + i, 4);
            // Sample c of frame i goes to slot i * channels + c: in stereo, frame 3 of channel 1
            // is slot 7, at byte 28.
            store32 (interleaved.data() + 4 * (static_cast<std::size_t> (i) * static_cast<std::size_t> (channels) + static_cast<std::size_t> (c)), bits);
        }
    }

    failed = std::fwrite (interleaved.data(), 4, samples, file) != samples;
    frames += static_cast<std::uint64_t> (count);
    return ! failed;
}

bool FloatWav::writeHeader()
{
    const auto dataBytes = static_cast<std::uint32_t> (frames * static_cast<std::uint64_t> (channels) * 4);
    const auto channelCount = static_cast<std::uint32_t> (channels);
    std::uint8_t h[headerSize] {};

    std::memcpy (h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 100 stereo frames give 800 data bytes and
    // 850 here.
    store32 (h + 4, static_cast<std::uint32_t> (headerSize - 8) + dataBytes);
    std::memcpy (h + 8, "WAVEfmt ", 8);
    store32 (h + 16, 18);
    store16 (h + 20, 3); // IEEE float
    store16 (h + 22, channelCount);
    store32 (h + 24, rate);
    store32 (h + 28, rate * channelCount * 4);
    store16 (h + 32, channelCount * 4);
    store16 (h + 34, 32);
    store16 (h + 36, 0);
    std::memcpy (h + 38, "fact", 4);
    store32 (h + 42, 4);
    store32 (h + 46, static_cast<std::uint32_t> (frames));
    std::memcpy (h + 50, "data", 4);
    store32 (h + 54, dataBytes);

    return std::fseek (file, 0, SEEK_SET) == 0 && std::fwrite (h, 1, headerSize, file) == headerSize;
}

void FloatWav::close()
{
    if (file == nullptr)
        return;

    writeHeader();
    std::fclose (file);
    file = nullptr;
}

} // namespace host
