/*
 * Reads an audio file in blocks of 128 frames and turns each into one audio frame of the bridge
 * protocol. The constructor opens the file and either keeps a reader or leaves a reason in its
 * place, and the other methods test that reader first. One position, counted in frames, drives
 * appendBlock from the start of the file to its end; nothing moves it back, so an object streams
 * its file once.
 */
#include "StreamedFile.h"

#include "proto/Audio.h"
#include "proto/Hello.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <vector>

namespace conform
{

namespace
{
    constexpr std::uint32_t blockFrames = 128;
} // namespace

StreamedFile::StreamedFile (const std::string& path)
{
    // A relative path counts from the working directory, while an absolute one is taken as it is.
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())));
    name = file.getFileNameWithoutExtension().toStdString();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
        why = file.existsAsFile() ? "not a format this kit reads" : "no such file";
    else if (reader->numChannels < 1 || reader->numChannels > bridge::proto::maxAudioChannels
             || reader->sampleRate < bridge::proto::formats::lowestRate || reader->sampleRate > bridge::proto::formats::highestRate)
        why = "a layout or rate no bridge streams";

    // Dropping the reader for a refused layout or rate keeps isOpen() and problem() in agreement:
    // there is a reader exactly when there is no reason.
    if (! why.empty())
        reader.reset();
}

// Defined here because the header only forward-declares the reader, and unique_ptr needs the
// complete type to delete it.
StreamedFile::~StreamedFile() = default;

int StreamedFile::channels() const noexcept
{
    return reader != nullptr ? static_cast<int> (reader->numChannels) : 0;
}

double StreamedFile::rate() const noexcept
{
    return reader != nullptr ? reader->sampleRate : 0.0;
}

double StreamedFile::seconds() const noexcept
{
    return reader != nullptr ? static_cast<double> (reader->lengthInSamples) / reader->sampleRate : 0.0;
}

bool StreamedFile::appendBlock (bridge::proto::Bytes& out, std::uint32_t sequence)
{
    if (reader == nullptr || static_cast<std::int64_t> (position) >= reader->lengthInSamples)
        return false;

    const auto channelCount = static_cast<int> (reader->numChannels);
    // The last block is cut to what remains: a file of 300 frames gives 128, 128 and 44, then
    // false.
    const auto frames = static_cast<std::uint32_t> (std::min<std::int64_t> (blockFrames, reader->lengthInSamples - static_cast<std::int64_t> (position)));
    juce::AudioBuffer<float> block (channelCount, static_cast<int> (frames));
    reader->read (&block, 0, static_cast<int> (frames), static_cast<juce::int64> (position), true, true);

    std::vector<float> interleaved (frames * static_cast<std::uint32_t> (channelCount));
    // Samples go out frame by frame: in stereo, channel 1 of frame 2 lands at index 2 * 2 + 1 = 5.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channelCount; ++c)
            interleaved[i * static_cast<std::uint32_t> (channelCount) + static_cast<std::uint32_t> (c)] = block.getSample (c, static_cast<int> (i));

    bridge::proto::AudioHeader header;
    header.sequence = sequence;
    header.rate = static_cast<std::uint32_t> (bridge::proto::roundedRate (reader->sampleRate));
    header.frame = position;
    header.frames = frames;
    header.channels = static_cast<std::uint16_t> (channelCount);
    header.host.flags = sequence == 0 ? bridge::proto::Host::restart : 0;
    bridge::proto::appendAudioFrame (out, header, interleaved.data());

    position += frames;
    return true;
}

} // namespace conform
