#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host
{

/** A 32-bit float WAV file written front to back, one block at a time, so a
    frame's position in the file is the order it was appended in. The header
    (the same 58-byte layout the reference peer writes: RIFF, an 18-byte fmt
    chunk of format 3, fact, data) is completed by close() and the destructor. */
class FloatWav
{
public:
    FloatWav (const std::string& path, std::uint32_t rate, int channels);
    ~FloatWav();

    bool isOpen() const noexcept { return file != nullptr; }

    /** Appends the first `frames` frames of `buffer`, interleaved. False
        once any write failed. Host thread; allocates only when a block is
        larger than every earlier one. */
    bool append (const juce::AudioBuffer<float>& buffer, int frames);

    void close();

    FloatWav (const FloatWav&) = delete;
    FloatWav& operator= (const FloatWav&) = delete;

private:
    bool writeHeader();

    std::FILE* file = nullptr;
    std::uint32_t rate;
    int channels;
    std::uint64_t frames = 0;
    bool failed = false;
    std::vector<std::uint8_t> interleaved;
};

} // namespace host
