#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bridge
{

/** The session thread's pace: when it wakes, and whom it passes then. It
    keeps the regular pass of every session, every `regularPass`, and, while
    audio streams, plans looks at the captures so that a block the host has
    just finished waits for no regular pass. The session thread only carries
    out what it says: begin() at each wake, passes() for each session, and
    finish() after the pass.

    The audio thread signals nobody, so the thread learns when blocks land by
    looking, in one of two ways (`Mode`):

    - Following: while the blocks keep one length, their pace is known. A
      look is planned one step after the last one (a step is a whole number
      of block periods, at least `shortestStep`). A look that finds every
      block it waits for plans the next a creep earlier (doubling while that
      goes on); one that comes too early for some block retries shortly
      after (again, a few times at most, while a block is still missing),
      and the next round is planned `lateShift` later. The looks thus settle
      where about one round in five needs a retry: just behind the host's
      blocks, or behind most of the blocks of a host that finishes its
      tracks at uneven times. A block waits for its look about a retry at
      most, or a step when it comes later than even the retry; the thread
      wakes once a step, plus a retry every few steps. Blocks shorter than
      `shortestStep` are looked at every few blocks, at whatever phase: then
      the step, not the phase, sets the wait.
    - On the cadence: when the blocks change length (a loop's wrap or an
      automation point cuts one, or the host varies them all the time), or
      while it is not yet known to within a `cadence` where they land (audio
      has just begun), it looks every `cadence`, whatever the blocks. A
      block then waits a cadence at most. As soon as the blocks keep one
      length again, a look that finds one starts following from there: the
      block landed within the cadence before it. With so many sessions that
      passing them all every `cadence` would exceed `sessionPassesPerSecond`,
      the cadence is as long as that budget needs (the regular pass at most).

    Each look passes the sessions whose turn it is. With few sessions that
    is every one at every look, so every block leaves as soon as it is seen;
    beyond `sessionPassesPerSecond`, the sessions take turns and each sends
    a few blocks at once, every few looks. A session's turn comes from its
    seat, a number the session thread gives it when it arrives and that it
    keeps until it ends, so a session that ends skips or doubles nobody's
    turn.

    When nothing streams, or blocks last longer than `longestPeriod`, it
    plans nothing and the session thread keeps to its regular pass.

    Pure: time comes only from its arguments, so tests drive it from a
    simulated host. The session thread only; never allocates. */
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
        int streaming = 0; ///< sessions whose audio streams, fresh or not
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

    /** What the session thread does in the round it woke for. */
    struct Round
    {
        bool due = false;   ///< a pass is due: of every session, or at a look of those whose turn it is
        bool look = false;  ///< ...and, before it, a look at every session's blocks
        TimePoint planned;  ///< when that pass or look was due
    };

    /** When the thread must wake for the next pass or look. */
    TimePoint nextWake() const noexcept { return nextLook && *nextLook < nextPass ? *nextLook : nextPass; }

    /** The round of the thread awake at `now`: whether a pass is due and
        whether a look goes before it. Takes that look or pass off the
        schedule; the first regular pass is due at once. */
    Round begin (TimePoint now) noexcept;

    /** Whether the session in `seat` is passed for being due in `round`:
        every session at a regular pass, at a look those whose turn it is.
        (A session is passed anyway when its socket is ready, when it has
        just arrived and when its bridge asks it to end.) */
    bool passes (const Round& round, std::size_t seat) const noexcept
    {
        return round.due && (! round.look || seat % static_cast<std::size_t> (turnCount) == turn);
    }

    /** Takes what the round's look found, once its pass is over at `now`,
        and plans the next look: a retry is timed from the end of the pass,
        so that a long pass of many sessions does not leave it due at once. */
    void finish (const Round& round, TimePoint now, const Look& look) noexcept;

    /** The time between two regular passes of every session. */
    static constexpr Duration regularPass = std::chrono::milliseconds (5);

    static constexpr Duration creep = std::chrono::microseconds (25);
    static constexpr Duration retryDelay = std::chrono::microseconds (150);
    static constexpr Duration shortestStep = std::chrono::milliseconds (1);
    static constexpr Duration longestPeriod = std::chrono::milliseconds (50);
    static constexpr Duration lateShift = std::chrono::microseconds (100);
    /** The time between looks while the blocks change length (with up to 25
        streaming sessions): half of it is the median wait of such a block,
        and the thread wakes this often. */
    static constexpr Duration cadence = std::chrono::milliseconds (1);

    /** Each pass of a streaming session costs the host a send, and a send
        over loopback costs some 4 to 7 us of kernel time: the TCP stack
        handles both ends in the sending thread. Beyond this many passes a
        second (about what the regular pass gives 125 sessions), the sessions
        take turns at the looks, so that a host with many instances spends no
        more on sending than the regular pass would cost it. */
    static constexpr double sessionPassesPerSecond = 25000.0;
    /** However many sessions, each gets its turn at least this often. */
    static constexpr Duration longestTurnCycle = std::chrono::milliseconds (10);

    /** How the looks are planned. */
    enum class Mode
    {
        Regular,   ///< none: the regular pass only
        Cadence,   ///< every `cadence`, whatever the blocks
        Following, ///< one step after the last look, at the blocks' own pace
    };
    Mode mode() const noexcept { return current; }

    /** Whether a look is planned: the thread follows the host's blocks or
        looks on the cadence, rather than keeping to the regular pass alone. */
    bool followsBlocks() const noexcept { return nextLook.has_value(); }

    /** Whether the next look is a retry that finishes the current round
        rather than the start of a new one. */
    bool retrying() const noexcept { return retries > 0; }

    /** The step between planned looks while following: zero while the
        blocks keep no one length. */
    Duration step() const noexcept;

    /** How many turns the streaming sessions take at the next look: 1 at
        the regular pass, or while every session can send at every look. */
    int turns() const noexcept { return turnCount; }

private:
    /** Takes the look made at `now`, which was due at `planned` (a regular
        pass counts as due at its own time), and returns when to look next;
        nothing keeps the regular pass only. */
    std::optional<TimePoint> after (TimePoint planned, TimePoint now, const Look& look) noexcept;
    std::optional<TimePoint> plan (TimePoint base, Duration earlier) noexcept;
    std::optional<TimePoint> quiet (TimePoint planned, TimePoint now, const Look& look) noexcept;
    std::optional<TimePoint> onCadence (TimePoint planned, TimePoint now) noexcept;
    /** Whether where the blocks land is known well enough to follow them
        from the look due at `planned`: it comes at most a cadence (and a
        margin) after the look before it. */
    bool landingKnown (TimePoint planned) const noexcept;
    TimePoint beginRound (TimePoint at) noexcept;
    int turnsFor (int streaming) const noexcept;
    Duration roundInterval() const noexcept;
    Duration cadenceInterval() const noexcept;
    std::optional<TimePoint> stopFollowing() noexcept;
    void learnBlock (Duration block) noexcept;
    Duration period() const noexcept;
    Duration longestBlock() const noexcept;
    Duration creepNow() const noexcept;

    /** The shortest block of each of the last looks, newest at `nextBlock`. */
    static constexpr std::size_t blockWindow = 16;
    std::array<Duration, blockWindow> blocks {};
    std::size_t nextBlock = 0;

    Mode current = Mode::Regular;
    int retries = 0;          ///< retries of the current round so far; the next look is one of them
    TimePoint roundPlanned;   ///< when the current round's first look was due
    Duration roundCreep {};   ///< how much earlier than the last step it was planned
    int quietLooks = 0;
    int roundsWithoutRetry = 0;
    std::optional<TimePoint> lastLook;  ///< when the last look was due
    TimePoint lastFresh;                ///< when the last look that found a block was due

    TimePoint nextPass {};            ///< the regular pass
    std::optional<TimePoint> nextLook; ///< the next look at the blocks, while following them

    int streamingSessions = 0; ///< at the last look
    int turnCount = 1;
    std::size_t turn = 0;      ///< whose turn the current round is, below turnCount
};

} // namespace bridge
