#pragma once

#include <cstdint>

namespace peer
{

/** A 32-bit float WAV file in which every frame lands at its own position:
    frames that never arrive stay silent, so a gap in the stream is a gap in
    the file. The header is completed by close() (and the destructor). */
class WavWriter
{
public:
    /** Writes into `newFile`, an empty file it now owns; -1 gives a writer
        that writes nothing. */
    WavWriter (int newFile, std::uint32_t rate, std::uint16_t channels);
    ~WavWriter();

    bool isOpen() const noexcept { return fd >= 0; }

    /** Writes `frames` interleaved frames at frame position `at`. */
    bool write (std::uint64_t at, const float* interleaved, std::uint32_t frames);

    void close();

    WavWriter (const WavWriter&) = delete;
    WavWriter& operator= (const WavWriter&) = delete;

private:
    bool writeHeader();

    int fd = -1;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t framesSpanned = 0;
};

} // namespace peer
