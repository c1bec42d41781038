#pragma once

#include "Options.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host
{

/** The audio fed into one track: generated or a looped WAV file. It runs
    on its own sample counter like a live input, whatever the transport does.
    Every sample is a function of the track index, channel and counter only,
    so two runs with the same options feed the same audio. */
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
    float sine (int channel, std::int64_t n) const noexcept;
    float fromRecording (int channel, std::int64_t n) const noexcept;

    SignalKind kind;
    int index;
    double rate;
    Recording recording;
    std::int64_t counter = 0;
};

} // namespace host
