#pragma once

#include "link/BlockPace.h"
#include "link/Outcome.h"
#include "net/Wakeup.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bridge
{

class Poller;
class Session;

/** One thread per process, the session thread, that runs the sessions of
    every bridge in it: a single wait over all their sockets, a pass of the
    sessions whose turn it is at each look at the blocks, of every session
    at least every 5 ms while it follows no blocks, of a session at once
    when its socket is ready, and of a session at once when it arrives or
    its bridge asks it to end. A host with a hundred bridges thus wakes one
    thread, not a hundred.

    When to wake and whom to pass for being due is BlockPace's to say: while
    audio streams it follows the host's blocks, looking at every capture just
    after the host's next block is due and passing, in that one round, every
    session whose turn it is (every session, unless there are so many that
    they take turns), so that a finished block waits for no regular pass.
    While the blocks change length, it looks every millisecond instead.
    Otherwise it keeps to the regular 5 ms pass. The thread carries out what
    the pace says, and gives each session the seat its turns are keyed by.

    A Link thread hands its session over with run() and sleeps until the
    session ends; connecting, the handshake and the pauses between attempts
    stay on the Link thread. The first Link to ask for the service starts it,
    the last one to let go of it stops it. */
class SessionService
{
public:
    /** The process's service, started on first use. Any thread; allocates. */
    static std::shared_ptr<SessionService> shared();

    /** Starts the session thread; when it or the descriptor that wakes it
        cannot be made, run() passes the sessions on their callers' threads
        instead. Allocates. */
    SessionService();

    /** Stops and joins the session thread. No session may be running. */
    ~SessionService();

    SessionService (const SessionService&) = delete;
    SessionService& operator= (const SessionService&) = delete;

    /** Runs `session` until it ends, and returns how. The session thread
        takes it up at once. The session must end promptly once its bridge
        asks it to (as every Session does on its next pass, which
        interrupt() brings forward). A Link thread; blocks meanwhile without
        waking; allocates. */
    Outcome run (Session& session);

    /** Cuts the session thread's wait short: each running session whose
        bridge asks it to end gets its pass at once. A bridge calls it after
        asking. Any thread but the audio thread; never allocates. */
    void interrupt() noexcept;

private:
    using Steady = std::chrono::steady_clock;

    /** A session on the session thread, from its arrival until it ends: the
        Link thread that handed it over waits on it for the outcome, and the
        session thread keeps here what it knows of the session's pace. */
    struct Handover
    {
        Session* session = nullptr;
        std::optional<Outcome> outcome;
        std::condition_variable ended;
        BlockPace::Sighting sighting;
        std::size_t seat = 0; ///< what its turns are keyed by, kept until it ends
    };

    /** What a wait of the session thread found, and the round it woke for. */
    struct Wake
    {
        bool failed = false; ///< the wait failed: no readiness is known
        bool woken = false;  ///< interrupt() or run() cut the wait short
        BlockPace::Round round;
    };

    void serve();
    /** Waits on the wake-up and every running session's socket, until the
        pace's next pass or look is due or at once when a session has just
        arrived. */
    Wake waitForRound (Poller& poller, const std::vector<Handover*>& running, bool arrived, BlockPace& pace);
    /** Looks at every session's blocks (BlockPace::see). */
    static BlockPace::Look lookAtBlocks (std::vector<Handover*>& running, bool newRound) noexcept;
    /** Passes the sessions the round calls for (those the pace says are due;
        those ready, just arrived from slot `settled` on, or asked to end) and
        drops the ended. */
    void passRound (const Poller& poller, std::vector<Handover*>& running, std::size_t settled, const Wake& wake,
                    const BlockPace& pace);
    /** Moves the arrivals to the end of `running`, each in the lowest seat
        no running session holds; false once quitting with nothing left to run. */
    bool takeArrivals (std::vector<Handover*>& running);
    void finish (Handover& handover, Outcome outcome);

    Wakeup wakeup;
    std::mutex lock;
    std::vector<Handover*> arrivals;
    bool quitting = false;
    std::thread thread;
};

} // namespace bridge
