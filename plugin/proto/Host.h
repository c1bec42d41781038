#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace bridge::proto
{

/** The host's play-head state for one block, its play state: flags, positions,
    tempo, loop and time signature. A value whose flag is clear holds 0. */
struct Host
{
    /** Flag bits. Bit 4 is never set by the processor: the sending side uses it
        as the restart mark of an audio frame. Bits 12 to 15 are always 0. */
    enum Flag : std::uint16_t
    {
        playing = 0x0001,
        recording = 0x0002,
        looping = 0x0004,
        offline = 0x0008,
        restart = 0x0010,
        known = 0x0020,
        hasSamples = 0x0040,
        hasSeconds = 0x0080,
        hasPpq = 0x0100,
        hasBpm = 0x0200,
        hasLoop = 0x0400,
        hasTimeSig = 0x0800,
    };

    /** Every bit that may appear on the wire (0 to 11). */
    static constexpr std::uint16_t wireFlags = 0x0fff;

    /** The largest sample position a `hasSamples` value may carry: 2^53 - 1,
        the last integer a double holds exactly. */
    static constexpr std::int64_t maxSamples = (std::int64_t { 1 } << 53) - 1;

    std::uint16_t flags = 0;
    std::int64_t samples = 0;
    double seconds = 0.0;
    double ppq = 0.0;
    double bpm = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    std::uint16_t timeSigNumerator = 0;
    std::uint16_t timeSigDenominator = 0;

    bool has (std::uint16_t flag) const noexcept { return (flags & flag) != 0; }

    bool operator== (const Host&) const = default;

    /** A copy in which each validity bit is kept only when its value is usable
        (samples within +-(2^53 - 1); seconds and ppq finite; bpm finite and
        above 0; both loop points finite; both time-signature numbers non-zero)
        and every value whose bit is clear is 0. Never allocates.
        Defined here so that it joins the code that fills the Host: called
        across files, it read the two time-signature numbers, just stored
        one by one, with one wider load that waits for both stores. */
    Host sanitised() const noexcept;
};

inline Host Host::sanitised() const noexcept
{
    Host out;
    out.flags = static_cast<std::uint16_t> (flags & wireFlags & ~(hasSamples | hasSeconds | hasPpq | hasBpm | hasLoop | hasTimeSig));

    const auto keep = [&out] (std::uint16_t flag) { out.flags = static_cast<std::uint16_t> (out.flags | flag); };

    if (has (hasSamples) && samples >= -maxSamples && samples <= maxSamples)
    {
        keep (hasSamples);
        out.samples = samples;
    }
    if (has (hasSeconds) && std::isfinite (seconds))
    {
        keep (hasSeconds);
        out.seconds = seconds;
    }
    if (has (hasPpq) && std::isfinite (ppq))
    {
        keep (hasPpq);
        out.ppq = ppq;
    }
    if (has (hasBpm) && std::isfinite (bpm) && bpm > 0.0)
    {
        keep (hasBpm);
        out.bpm = bpm;
    }
    if (has (hasLoop) && std::isfinite (loopStart) && std::isfinite (loopEnd))
    {
        keep (hasLoop);
        out.loopStart = loopStart;
        out.loopEnd = loopEnd;
    }
    if (has (hasTimeSig) && timeSigNumerator != 0 && timeSigDenominator != 0)
    {
        keep (hasTimeSig);
        out.timeSigNumerator = timeSigNumerator;
        out.timeSigDenominator = timeSigDenominator;
    }

    return out;
}

/** The timeline values of a Host as they lie in a ring record and in an audio
    frame header: samples, seconds, ppq, bpm, loop start and end, then the two
    time-signature numbers, little-endian, 52 bytes in all. The flags are
    placed by each layout itself. Any thread; never allocates. */
constexpr std::size_t hostTimelineSize = 52;
void storeTimeline (std::uint8_t* at, const Host& host) noexcept;
void loadTimeline (const std::uint8_t* at, Host& host) noexcept;

} // namespace bridge::proto
