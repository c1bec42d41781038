#pragma once

#include "Options.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace host
{

/** The audio fed into one track: generated or a looped WAV file. It runs
    on its own sample counter like a live input, whatever the transport does.
    It depends only on the track index, the rate and how many frames came
    before, never on how they were cut into blocks, so two runs with the same
    options feed the same audio.

    Music is a few tracks of a band at 120 beats a minute (I-vi-IV-V chords,
    bass notes, a kick, a snare-like noise burst and a hi-hat), in a key and
    a balance of its own per track index. It is made of running oscillators
    and envelopes rather than a call to exp or sin per sample: 64 tracks of
    it must cost the host little beside the instances it measures. */
class Signal
{
public:
    /** A WAV file's samples, shared by every track that plays it. */
    using Recording = std::shared_ptr<const juce::AudioBuffer<float>>;

    /** Reads a whole WAV file; nothing when it cannot be read or holds no
        frames, with `error` set. Allocates. */
    static Recording loadRecording (const std::string& path, std::string& error);

    Signal (SignalKind kind, int trackIndex, double sampleRate, Recording recording = {});

    /** Fills the first `frames` samples of every channel of `buffer` with
        the next part of the signal. Host thread; does not allocate. */
    void fill (juce::AudioBuffer<float>& buffer, int frames) noexcept;

private:
    /** A sine oscillator: phase in cycles, kept in 0..1. */
    struct Oscillator
    {
        double phase = 0.0;
        double step = 0.0; ///< cycles per sample

        float next() noexcept;
    };

    /** A level that decays by a fixed factor every sample. */
    struct Envelope
    {
        float level = 0.0f;
        float factor = 1.0f;

        float next() noexcept { return level *= factor; }
    };

    void startBeat (std::int64_t beat) noexcept;
    void musicFrame (juce::AudioBuffer<float>& buffer, int i) noexcept;
    float sine (int channel) const noexcept;
    float fromRecording (int channel) const noexcept;

    SignalKind kind;
    int index;
    double rate;
    Recording recording;
    std::int64_t counter = 0;

    // Music.
    std::int64_t samplesPerBeat;
    std::int64_t beatNumber = 0;
    std::int64_t beatSample = 0;  ///< samples since the beat began
    std::array<std::array<float, 2>, 8> spreads {}; ///< per channel: the chord's and the bass's gain
    std::array<Oscillator, 3> chord;
    Oscillator bass, bassOctave, kick;
    Envelope chordLevel, bassLevel, kickLevel, kickSweep, snareLevel, hatLevel;
    float chordAttackStep = 0.0f;
    float bassAttackStep = 0.0f;
    float kickBaseStep = 0.0f;
    float kickSweepStep = 0.0f;
    float chordGain = 0.07f, bassGain = 0.2f, kickGain = 0.5f;

    // Sine.
    Oscillator tone;
};

} // namespace host
