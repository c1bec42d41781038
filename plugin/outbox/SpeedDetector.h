#pragma once

#include <array>
#include <cstdint>

namespace bridge
{

/** Judges whether the host renders faster than real time (an offline
    bounce, say), from how fast the capture's frame count grows against the
    clock over the last second or so. Audio is not streamed while it is fast:
    no application could take it in time. The judgement turns fast above 1.5
    times real time and back below 1.2 times, so a speed near either bound
    does not make it flicker.

    Used through the Outbox that owns it, on that Outbox's thread; holds no
    lock, never allocates. Time comes only from the caller. */
class SpeedDetector
{
public:
    /** Forgets every sample and judges real time. */
    void reset() noexcept;

    /** Takes `frames`, the capture's frame count at `now` (milliseconds), of
        audio at `rate` frames a second. True when the judgement changed. */
    bool update (double now, std::uint64_t frames, double rate) noexcept;

    bool isFast() const noexcept { return fast; }

private:
    struct Sample
    {
        double time = 0.0;
        std::uint64_t frames = 0;
    };

    /** Samples kept: with one every 100 ms, a little over the one-second span. */
    static constexpr std::int32_t historySize = 16;

    void keep (double now, std::uint64_t frames) noexcept;
    const Sample& sampleAt (std::int32_t count) const noexcept;

    std::array<Sample, historySize> history {};
    std::int32_t historyCount = 0; ///< samples ever kept; the newest is at (historyCount - 1) % historySize
    bool fast = false;
};

} // namespace bridge
