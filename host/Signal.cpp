#include "Signal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>

namespace host
{

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr int tableSize = 4096;

    /** One sine cycle, looked up instead of calling std::sin: 64 tracks of
        music must cost the host little beside the instances it measures. */
    const std::array<float, tableSize + 1>& sineTable()
    {
        static const auto table = []
        {
            std::array<float, tableSize + 1> t {};
            for (int i = 0; i <= tableSize; ++i)
                t[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (twoPi * i / tableSize));
            return t;
        }();
        return table;
    }

    /** sin (2 pi cycles), from the table with linear interpolation. */
    float sineOf (double cycles) noexcept
    {
        const auto& table = sineTable();
        const auto position = (cycles - std::floor (cycles)) * tableSize;
        const auto i = static_cast<int> (position);
        const auto fraction = static_cast<float> (position - i);
        const auto a = table[static_cast<std::size_t> (i)];
        return a + fraction * (table[static_cast<std::size_t> (i + 1)] - a);
    }

    /** White noise in -1..1 as a pure function of its inputs. */
    float noiseAt (std::uint64_t n, std::uint64_t seed) noexcept
    {
        auto z = n * 0x9e3779b97f4a7c15ull + seed * 0xbf58476d1ce4e5b9ull + 0x94d049bb133111ebull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<float> (static_cast<double> (z >> 11) / 4503599627370496.0 - 1.0);
    }

    double noteFrequency (int midiNote) noexcept
    {
        return 440.0 * std::exp2 ((midiNote - 69) / 12.0);
    }

    float decay (double seconds, double rate) noexcept
    {
        return static_cast<float> (std::exp (-seconds * rate));
    }

    /** The voices of one frame of music, before they are spread over channels. */
    struct Voices
    {
        float chord = 0.0f;
        float bass = 0.0f;
        float kick = 0.0f;
        float drums = 0.0f; ///< the envelope of the noise bursts; the noise itself differs per channel
    };

    Voices musicVoices (int index, double rate, std::int64_t n) noexcept
    {
        constexpr double secondsPerBeat = 0.5; // 120 beats per minute
        const auto seconds = static_cast<double> (n) / rate;
        const auto beat = static_cast<std::int64_t> (seconds / secondsPerBeat);
        const auto inBeat = seconds - static_cast<double> (beat) * secondsPerBeat;
        const auto bar = beat / 4;
        const auto inBar = seconds - static_cast<double> (bar) * 4 * secondsPerBeat;

        // I - vi - IV - V, each track in its own key.
        static constexpr int roots[] = { 0, 9, 5, 7 };
        const auto key = 48 + (index * 5) % 12;
        const auto chordNumber = static_cast<std::size_t> (bar % 4);
        const auto root = key + roots[chordNumber];
        const auto third = chordNumber == 1 ? 3 : 4;

        Voices v;
        const auto chordEnvelope = static_cast<float> (std::min (1.0, inBar / 0.02)) * decay (inBar, 0.5);
        for (const auto interval : { 12, 12 + third, 19 })
            v.chord += 0.07f * chordEnvelope * sineOf (noteFrequency (root + interval) * seconds);

        const auto bassCycles = noteFrequency (root - 12) * seconds;
        v.bass = 0.2f * static_cast<float> (std::min (1.0, inBeat / 0.005)) * decay (inBeat, 3.0)
               * (sineOf (bassCycles) + 0.3f * sineOf (2.0 * bassCycles));

        const auto beatInBar = beat % 4;
        if (beatInBar == 0 || beatInBar == 2)
            v.kick = 0.5f * decay (inBeat, 12.0) * sineOf ((50.0 + 100.0 * std::exp (-inBeat * 30.0)) * inBeat);
        else
            v.drums = 0.25f * decay (inBeat, 18.0);

        const auto inHalfBeat = std::fmod (inBeat, secondsPerBeat / 2);
        v.drums += 0.06f * decay (inHalfBeat, 60.0);

        // Each track leans on a different part of the band.
        const auto emphasis = index % 3;
        (emphasis == 0 ? v.kick : emphasis == 1 ? v.chord : v.bass) *= 1.6f;
        return v;
    }

    /** How loud voice `voice` is in channel `channel`: a fixed spread that
        differs per channel and track, so no two channels carry the same samples. */
    float spread (int index, int channel, int voice) noexcept
    {
        return 0.6f + 0.4f * static_cast<float> (std::cos (channel * 1.7 + voice * 2.1 + index));
    }
} // namespace

Signal::Recording Signal::loadRecording (const std::string& path, std::string& error)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
    const auto length = reader == nullptr ? 0 : reader->lengthInSamples;

    if (length <= 0 || length > std::numeric_limits<int>::max() || reader->numChannels < 1)
    {
        error = "cannot read a WAV file with audio from " + path;
        return nullptr;
    }

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (static_cast<int> (reader->numChannels), static_cast<int> (length));
    reader->read (buffer.get(), 0, static_cast<int> (length), 0, true, true);
    return buffer;
}

Signal::Signal (SignalKind kindToUse, int trackIndex, double sampleRate, Recording recordingToPlay)
    : kind (kindToUse), index (trackIndex), rate (sampleRate), recording (std::move (recordingToPlay))
{
}

void Signal::fill (juce::AudioBuffer<float>& buffer, int frames) noexcept
{
    const auto channels = buffer.getNumChannels();

    for (int i = 0; i < frames; ++i, ++counter)
    {
        if (kind == SignalKind::Music)
        {
            const auto v = musicVoices (index, rate, counter);
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, spread (index, c, 0) * v.chord + spread (index, c, 1) * v.bass + v.kick
                                        + v.drums * noiseAt (static_cast<std::uint64_t> (counter), static_cast<std::uint64_t> (index * 64 + c)));
            continue;
        }

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, kind == SignalKind::Sine ? sine (c, counter)
                                  : kind == SignalKind::File ? fromRecording (c, counter)
                                                             : 0.0f);
    }
}

float Signal::sine (int channel, std::int64_t n) const noexcept
{
    const auto frequency = 220.0 * std::exp2 ((index % 24) / 12.0);
    return 0.5f * sineOf (frequency * static_cast<double> (n) / rate + 0.1 * channel);
}

float Signal::fromRecording (int channel, std::int64_t n) const noexcept
{
    const auto length = recording->getNumSamples();
    return recording->getSample (channel % recording->getNumChannels(), static_cast<int> (n % length));
}

} // namespace host
