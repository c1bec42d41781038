#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bridge
{

/** When the session thread next looks at the captures, so that a block the
    host has just finished waits for no regular pass.

    The audio thread signals nobody, so the thread learns when blocks land by
    looking. A look is planned one step after the last look that found every
    block of its round (a step is a whole number of block periods, at least
    `shortestStep`), a creep earlier each time (doubling while the looks keep
    finding every block at once), until a look comes too early:
    some session's block is not there yet. A retry shortly after takes it,
    and the retry's time becomes the new base. Once settled, a block waits at
    most about a retry for its look, and the thread wakes once a step, plus a
    retry every few steps. Blocks shorter than `shortestStep` are looked at
    every few blocks, at whatever phase: then the step, not the phase, sets
    the wait.

    When nothing streams, when the period is unknown or out of range, or when
    too many rounds need retries (the host does not keep a steady pace), it
    plans nothing and the session thread keeps to its regular pass; after
    giving up on an unsteady host it waits `holdOff` before following again.

    Pure: time comes only from its arguments, so tests drive it from a table.
    The session thread only; never allocates. */
class BlockPace
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    /** What one look at every streaming session's capture found. */
    struct Look
    {
        int fresh = 0;     ///< sessions whose host finished a block in this round
        int late = 0;      ///< sessions that did in the round before, and not yet in this one
        Duration block {}; ///< the shortest block among the fresh, in time (zero: none known)
    };

    /** What the looks have seen of one session's blocks. */
    struct Sighting
    {
        std::uint64_t frames = 0; ///< frames its host had finished at the last look
        bool moved = false;       ///< a block finished during the current round
        bool owed = false;        ///< one finished during the round before
    };

    /** Adds one session to `look`: its host has finished `frames` so far,
        it streams or not, and its newest block lasts `block` (zero when
        unknown). `newRound`: this look begins a round rather than retries. */
    static void see (Sighting& seen, std::uint64_t frames, bool streaming, Duration block, bool newRound, Look& look) noexcept;

    static constexpr Duration creep = std::chrono::microseconds (25);
    static constexpr Duration retryDelay = std::chrono::microseconds (150);
    static constexpr Duration shortestStep = std::chrono::milliseconds (1);
    static constexpr Duration longestPeriod = std::chrono::milliseconds (50);
    static constexpr Duration holdOff = std::chrono::seconds (1);

    /** Takes the look made at `now`, which was due at `planned` (a regular
        pass counts as due at its own time), and returns when to look next;
        nothing keeps the regular pass only. */
    std::optional<TimePoint> after (TimePoint planned, TimePoint now, const Look& look) noexcept;

    /** Whether the next look is a retry that finishes the current round
        rather than the start of a new one. */
    bool retrying() const noexcept { return retried; }

    /** The step between planned looks while following; zero otherwise. */
    Duration step() const noexcept;

private:
    std::optional<TimePoint> complete (TimePoint base);
    std::optional<TimePoint> stopFollowing (TimePoint now, bool unsteady) noexcept;
    void learnBlock (Duration block) noexcept;
    Duration period() const noexcept;
    Duration creepNow() const noexcept;

    /** The shortest block of each of the last rounds, newest at `nextBlock`. */
    static constexpr std::size_t blockWindow = 16;
    std::array<Duration, blockWindow> blocks {};
    std::size_t nextBlock = 0;

    bool following = false;
    bool retried = false;
    bool hadRetry = false; ///< the current round needed a retry
    int quietLooks = 0;
    int roundsWithoutRetry = 0;
    /** Rounds that needed a retry, among the last `blockWindow`, one bit each. */
    unsigned retryHistory = 0;
    std::optional<TimePoint> holdUntil;
};

} // namespace bridge
