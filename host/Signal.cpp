/*
 * Produces one track's test audio one frame at a time. fill steps a running frame counter and
 * picks the source per frame: musicFrame for a synthesised band, a table-based sine, a looped
 * recording, or zeros. In the music path, startBeat retunes and retriggers the voices at beat
 * boundaries and musicFrame advances them between. Oscillators, envelopes and counters move once
 * per frame, outside the channel loops, so neither the channel count nor the block size shifts the
 * sound.
 */
#include "Signal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace host
{

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr int tableSize = 4096;

    /** One sine cycle, looked up instead of calling std::sin; built once
        when the program starts, so no lookup pays for a first-use check. */
    const auto sineTable = []
    {
        // The extra last entry lets sineAt read entry i + 1 even when i is the last index, 4095.
        std::array<float, tableSize + 1> t {};
        for (int i = 0; i <= tableSize; ++i)
            t[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (twoPi * i / tableSize));
        return t;
    }();

    /** sin (2 pi phase) for a phase in 0..1, with linear interpolation. */
    inline float sineAt (double phase) noexcept
    {
        const auto position = phase * tableSize;
        // A phase that reaches 1.0 would give index 4096 and a read past the table; the clamp
        // turns it into entry 4095 with fraction 1, which yields entry 4096. Phase 0.25 gives
        // position 1024, the peak.
        const auto i = std::min (static_cast<int> (position), tableSize - 1);
        const auto fraction = static_cast<float> (position - i);
        const auto a = sineTable[static_cast<std::size_t> (i)];
        return a + fraction * (sineTable[static_cast<std::size_t> (i + 1)] - a);
    }

    /** White noise in -1..1 as a pure function of its inputs. */
    float noiseAt (std::uint64_t n, std::uint64_t seed) noexcept
    {
        auto z = n * 0x9e3779b97f4a7c15ull + seed * 0xbf58476d1ce4e5b9ull + 0x94d049bb133111ebull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives 0 to 2,
        // and subtracting 1 centres it.
        return static_cast<float> (static_cast<double> (z >> 11) / 4503599627370496.0 - 1.0);
    }

    double noteFrequency (int midiNote) noexcept
    {
        return 440.0 * std::exp2 ((midiNote - 69) / 12.0);
    }

    /** The factor a level is multiplied by every sample to fall by e every 1/`perSecond` seconds. */
    float decayFactor (double perSecond, double rate) noexcept
    {
        return static_cast<float> (std::exp (-perSecond / rate));
    }

    /** How loud voice `voice` is in channel `channel`: a fixed spread that
        differs per channel and track, so no two channels carry the same samples. */
    float spread (int index, int channel, int voice) noexcept
    {
        // The cosine keeps each gain between 0.2 and 1.0, so no channel falls silent.
        return 0.6f + 0.4f * static_cast<float> (std::cos (channel * 1.7 + voice * 2.1 + index));
    }

    constexpr double secondsPerBeat = 0.5; // 120 beats a minute
} // namespace

Signal::Recording Signal::loadRecording (const std::string& path, std::string& error)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
    const auto length = reader == nullptr ? 0 : reader->lengthInSamples;

    // A null reader has length 0 here, so the test stops before numChannels is touched. The upper
    // limit exists because AudioBuffer counts samples in int. fromRecording relies on both counts
    // being above zero.
    if (length <= 0 || length > std::numeric_limits<int>::max() || reader->numChannels < 1)
    {
        error = "cannot read a WAV file with audio from " + path;
        return nullptr;
    }

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (static_cast<int> (reader->numChannels), static_cast<int> (length));
    reader->read (buffer.get(), 0, static_cast<int> (length), 0, true, true);
    return buffer;
}

// At 48000 Hz a beat is 24000 samples. The floor of 1 matters because musicFrame ends a beat by
// equality, which a length of 0 would never meet.
Signal::Signal (SignalKind kindToUse, int trackIndex, double sampleRate, Recording recordingToPlay)
    : kind (kindToUse), index (trackIndex), rate (sampleRate), recording (std::move (recordingToPlay)),
      samplesPerBeat (std::max<std::int64_t> (1, std::llround (secondsPerBeat * sampleRate)))
{
    for (std::size_t c = 0; c < spreads.size(); ++c)
        for (std::size_t voice = 0; voice < 2; ++voice)
            spreads[c][voice] = spread (index, static_cast<int> (c), static_cast<int> (voice));

    chordLevel.factor = decayFactor (0.5, rate);
    bassLevel.factor = decayFactor (3.0, rate);
    kickLevel.factor = decayFactor (12.0, rate);
    kickSweep.factor = decayFactor (30.0, rate);
    snareLevel.factor = decayFactor (18.0, rate);
    hatLevel.factor = decayFactor (60.0, rate);
    // Attack ramps are linear: at 48000 Hz the chord gains 1/960 per sample and is at full level
    // after 20 ms, the bass after 5 ms.
    chordAttackStep = static_cast<float> (1.0 / (0.02 * rate));
    bassAttackStep = static_cast<float> (1.0 / (0.005 * rate));
    kickBaseStep = static_cast<float> (50.0 / rate);
    kickSweepStep = static_cast<float> (100.0 / rate);

    // Each track leans on a different part of the band.
    const auto emphasis = index % 3;
    (emphasis == 0 ? kickGain : emphasis == 1 ? chordGain : bassGain) *= 1.6f;

    // One semitone per track from 220 Hz: track 12 gets 440 Hz, and track 24 starts over at 220
    // Hz.
    tone.step = 220.0 * std::exp2 ((index % 24) / 12.0) / rate;
}

inline float Signal::Oscillator::next() noexcept
{
    const auto value = sineAt (phase);
    phase += step;
    // One subtraction keeps the phase below 1 as long as the step itself is below 1.
    if (phase >= 1.0)
        phase -= 1.0;
    return value;
}

void Signal::startBeat (std::int64_t beat) noexcept
{
    const auto beatInBar = beat % 4;

    if (beatInBar == 0)
    {
        // I - vi - IV - V, each track in its own key.
        static constexpr int roots[] = { 0, 9, 5, 7 };
        const auto chordNumber = static_cast<std::size_t> ((beat / 4) % 4);
        // Steps of 5 modulo 12 visit all twelve keys before one repeats. Track 1 in the second bar
        // gets 48 + 5 + 9 = 62.
        const auto root = 48 + (index * 5) % 12 + roots[chordNumber];
        // The second chord takes a minor third, the others a major one. Track 0 opens with notes
        // 60, 64 and 67.
        const int intervals[] = { 12, 12 + (chordNumber == 1 ? 3 : 4), 19 };

        for (std::size_t v = 0; v < chord.size(); ++v)
            chord[v] = { 0.0, noteFrequency (root + intervals[v]) / rate };
        bass = { 0.0, noteFrequency (root - 12) / rate };
        bassOctave = { 0.0, 2.0 * bass.step };
        chordLevel.level = 1.0f;
    }

    bassLevel.level = 1.0f;
    // The bass restarts on every beat, though its pitch changes only per bar; phase 0 starts the
    // note at a zero crossing.
    bass.phase = bassOctave.phase = 0.0;

    const auto onKick = beatInBar == 0 || beatInBar == 2;
    kickLevel.level = onKick ? 1.0f : 0.0f;
    kickSweep.level = 1.0f;
    kick.phase = 0.0;
    snareLevel.level = onKick ? 0.0f : 1.0f;
    hatLevel.level = 1.0f;
}

void Signal::musicFrame (juce::AudioBuffer<float>& buffer, int i) noexcept
{
    if (beatSample == 0)
        startBeat (beatNumber);
    // A second hi-hat stroke falls halfway through the beat, at sample 12000 for 48000 Hz.
    if (beatSample == samplesPerBeat / 2)
        hatLevel.level = 1.0f;

    // Chords are struck once per bar, so their attack counts from the bar's start; counting from
    // the beat would fade them in again on every beat.
    const auto barSample = static_cast<float> ((beatNumber % 4) * samplesPerBeat + beatSample);
    const auto chordAttack = std::min (1.0f, barSample * chordAttackStep);
    const auto bassAttack = std::min (1.0f, static_cast<float> (beatSample) * bassAttackStep);

    auto chordSum = 0.0f;
    for (auto& voice : chord)
        chordSum += voice.next();
    const auto chordOut = chordGain * chordAttack * chordLevel.next() * chordSum;
    const auto bassOut = bassGain * bassAttack * bassLevel.next() * (bass.next() + 0.3f * bassOctave.next());

    // The step is set before kick.next() below uses it: the pitch starts just under 150 Hz and
    // sinks towards 50 Hz as the sweep decays.
    kick.step = kickBaseStep + kickSweepStep * kickSweep.next();
    const auto kickOut = kickGain * kickLevel.next() * kick.next();
    const auto noiseLevel = 0.25f * snareLevel.next() + 0.06f * hatLevel.next();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto& gains = spreads[static_cast<std::size_t> (c) % spreads.size()];
        // The seed leaves 64 values per track, so track 1 starts at 64 and shares no noise with
        // track 0's channels 0 to 63.
        const auto noise = noiseAt (static_cast<std::uint64_t> (counter), static_cast<std::uint64_t> (index * 64 + c));
        buffer.getWritePointer (c)[i] = gains[0] * chordOut + gains[1] * bassOut + kickOut + noiseLevel * noise;
    }

    if (++beatSample == samplesPerBeat)
    {
        beatSample = 0;
        ++beatNumber;
    }
}

void Signal::fill (juce::AudioBuffer<float>& buffer, int frames) noexcept
{
    for (int i = 0; i < frames; ++i, ++counter)
    {
        if (kind == SignalKind::Music)
        {
            musicFrame (buffer, i);
            continue;
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, kind == SignalKind::Sine ? sine (c)
                                  : kind == SignalKind::File ? fromRecording (c)
                                                             : 0.0f);
        // The tone advances only after every channel has read the same phase.
        if (kind == SignalKind::Sine)
            tone.next();
    }
}

float Signal::sine (int channel) const noexcept
{
    // The channels differ by a fixed phase.
    auto phase = tone.phase + 0.1 * (channel % 8);
    // The sum stays below 1.7, so one subtraction brings it back into range.
    if (phase >= 1.0)
        phase -= 1.0;
    return 0.5f * sineAt (phase);
}

float Signal::fromRecording (int channel) const noexcept
{
    const auto length = recording->getNumSamples();
    // The remainder is taken in 64 bits and only then narrowed, so a long run cannot overflow the
    // int. A mono recording feeds every channel.
    return recording->getSample (channel % recording->getNumChannels(), static_cast<int> (counter % length));
}

} // namespace host
