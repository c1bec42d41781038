#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace bridge
{

/** Follows one bridge's audio blocks from the session thread alone, so that
    the thread can look at the capture just after each block is done instead
    of on its next regular pass. The audio thread signals nobody: all this
    learns comes from the capture's published frame count, read at each look.

    The block's length is the smallest advance among the last few looks
    (a late look sees two blocks; a host that changes its block size is
    followed within a few blocks), its period that length over the rate. The
    next look is planned one period after the planned look that found the
    block, a little earlier each time (`creep`), so that it closes in on the
    moment the block is done; a look that finds nothing yet tries again
    `retry` later. Without a block for four periods (the host stopped, the
    audio was switched off, the rate is unusable) it plans nothing, and the
    regular pass serves the session.

    Session thread only; never allocates. Time is passed in, so that a test
    can drive it with any sequence of looks. */
class BlockClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    /** How much earlier than one period after the last find each look is planned. */
    static constexpr Duration creep = std::chrono::microseconds (50);

    /** How long after a look that found no new block the next one comes. */
    static constexpr Duration retry = std::chrono::microseconds (200);

    /** Blocks shorter or longer than these are not followed: the regular pass is as good. */
    static constexpr Duration shortestPeriod = std::chrono::microseconds (500);
    static constexpr Duration longestPeriod = std::chrono::milliseconds (50);

    /** Notes a look at `now` that found `frames` published at `rate`;
        `streaming` says whether the bridge sends audio at all. True when
        frames were published since the last look: the session has a block to
        send. */
    bool look (std::uint64_t frames, double rate, bool streaming, TimePoint now) noexcept;

    /** When to look next, or nothing while no block is being followed. */
    std::optional<TimePoint> nextLook() const noexcept;

private:
    void learnBlock (std::uint64_t advance) noexcept;
    std::uint64_t shortestAdvance() const noexcept;
    void stopFollowing() noexcept { following = false; }

    static constexpr std::size_t remembered = 16;

    bool seen = false;
    bool following = false;
    std::uint64_t lastFrames = 0;
    std::array<std::uint64_t, remembered> advances {};
    std::size_t advanceCount = 0;
    Duration period {};
    TimePoint lastFind {};
    TimePoint planned {};
};

} // namespace bridge
