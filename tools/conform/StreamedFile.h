#pragma once

#include "proto/LittleEndian.h"

#include <cstdint>
#include <memory>
#include <string>

namespace juce
{
class AudioFormatReader;
}

namespace conform
{

/** An audio file read block by block as a bridge streams a track, so an
    application's developers can watch a known signal arrive. One thread. */
class StreamedFile
{
public:
    explicit StreamedFile (const std::string& path);
    ~StreamedFile();

    bool isOpen() const noexcept { return reader != nullptr; }
    const std::string& problem() const noexcept { return why; }

    std::string trackName() const { return name; }
    int channels() const noexcept;
    double rate() const noexcept;
    double seconds() const noexcept;
    std::uint64_t framesSent() const noexcept { return position; }

    /** Appends the next audio frame of 128 frames (fewer at the end), the
        first marked as a restart; false once the file is exhausted. */
    bool appendBlock (bridge::proto::Bytes& out, std::uint32_t sequence);

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::string why;
    std::string name;
    std::uint64_t position = 0;
};

} // namespace conform
