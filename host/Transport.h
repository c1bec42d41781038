#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace host
{

/** The host's timeline and the play head every instance reads. The host
    thread changes it between blocks and the instances read it during their
    processBlock on the same thread, so nothing here is shared across threads.

    The position moves only while playing. While playing with a loop on,
    the position stays inside the loop: blocks are cut at the loop end (see
    startBlock), the position jumps back to the loop start when it reaches
    the end, and a position at or past the end (relocated there, or a loop
    set behind it) goes to the start before the next block. A position
    before the loop plays into it. No block ever spans a wrap. Quarter notes follow the
    current tempo from position zero. No method allocates. */
class Transport final : public juce::AudioPlayHead
{
public:
    explicit Transport (double sampleRate);

    void play() noexcept              { playing = true; }
    void stop() noexcept              { playing = false; }
    void setRecording (bool on) noexcept { recording = on; }
    void relocate (double seconds) noexcept;
    void setLoop (double startSeconds, double endSeconds) noexcept;
    void clearLoop() noexcept         { looping = false; }
    void setTempo (double bpm) noexcept { tempo = bpm; }
    void setTimeSignature (int numerator, int denominator) noexcept;

    /** Called before each block: moves a playing position at or past the
        loop end to the loop start, and returns at most `wanted` frames, cut
        so that the block ends at the loop end rather than running past it. */
    int startBlock (int wanted) noexcept;

    /** Moves past a block of `frames` that has been processed: forward while
        playing, back to the loop start on reaching the loop end. */
    void advance (int frames) noexcept;

    std::int64_t position() const noexcept { return samples; }
    bool isPlaying() const noexcept        { return playing; }

    /** The position of the block being processed. */
    juce::Optional<PositionInfo> getPosition() const override;

private:
    double secondsToQuarters (double seconds) const noexcept { return seconds * tempo / 60.0; }
    bool loopPlaying() const noexcept { return playing && looping; }

    double rate;
    std::int64_t samples = 0;
    bool playing = false;
    bool recording = false;
    bool looping = false;
    bool hasLoopPoints = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
};

} // namespace host
