#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace bridge::testing
{

/** A play head of the test's own: it reports whatever position the test set,
    or none. Never allocates when asked, like a host's on the audio thread. */
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

/** A playing (or stopped) position at `samples` with a tempo of 120 and 4/4. */
inline juce::AudioPlayHead::PositionInfo positionAt (std::int64_t samples, bool playing, double rate = 48000.0)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (playing);
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (static_cast<double> (samples) / rate);
    info.setPpqPosition (static_cast<double> (samples) / rate * 2.0);
    info.setBpm (120.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    return info;
}

/** One record read back from a ring. */
struct ReadRecord
{
    RecordType type;
    std::uint32_t size;
    RecordHeader header;
    std::vector<float> samples;
    Capture::Format format; ///< the format of the ring it was read from, its rate the block's
};

/** Everything the capture's reader can take now, from the oldest ring on. */
inline std::vector<ReadRecord> drainRecords (Capture& capture)
{
    std::vector<ReadRecord> out;
    Capture::Format format;
    Ring* previous = nullptr;

    while (auto* ring = capture.reader (format))
    {
        if (ring == previous && ring->drained())
            break;

        previous = ring;

        while (const auto* record = ring->peek())
        {
            ReadRecord read { recordType (record), recordSize (record), loadRecordHeader (record), {}, format };

            if (read.type == RecordType::Audio)
            {
                const auto* samples = recordSamples (record);
                read.samples.assign (samples, samples + read.header.frames * read.header.channels);
            }

            out.push_back (std::move (read));
            ring->release();
        }
    }

    return out;
}

/** A block of `channels` x `frames` whose every sample is `value`. */
inline juce::AudioBuffer<float> blockOf (int channels, int frames, float value = 0.0f)
{
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, frames);

    return buffer;
}

} // namespace bridge::testing
