#pragma once

#include <cstdint>
#include <vector>

namespace peer
{

/** A 32-bit float WAV file in which every frame lands at its own position:
    frames that never arrive stay silent, so a gap in the stream is a gap in
    the file. Runs of consecutive frames are gathered in memory and written
    in one call each (a bridge sends a few hundred small frames a second,
    and a write per frame would cost more than the rest of the reading);
    the file is complete once close() (or the destructor) has run. */
class WavWriter
{
public:
    /** Writes into `newFile`, an empty file it now owns; -1 gives a writer
        that writes nothing. `stagger` (0 to 31) delays its first write by
        that many 32nds of the usual gathering: the writers of streams that
        began together then write at different moments, not all at once. */
    WavWriter (int newFile, std::uint32_t rate, std::uint16_t channels, unsigned stagger = 0);
    ~WavWriter();

    bool isOpen() const noexcept { return fd >= 0; }

    /** Writes `frames` interleaved frames at frame position `at`. */
    bool write (std::uint64_t at, const float* interleaved, std::uint32_t frames);

    void close();

    WavWriter (const WavWriter&) = delete;
    WavWriter& operator= (const WavWriter&) = delete;

private:
    bool writeHeader();
    bool flush();

    /** Most bytes gathered before they are written. */
    static constexpr std::size_t gatherBytes = 1 << 16;

    int fd = -1;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t framesSpanned = 0;
    std::vector<std::uint8_t> gathered; ///< samples of the frames from `gatheredAt` on, not yet written
    std::uint64_t gatheredAt = 0;
    std::size_t gatherNow = gatherBytes; ///< what is gathered before the next write
};

} // namespace peer
