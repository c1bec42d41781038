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
    every bridge in it: a single wait over all their sockets, one pass of
    every session at each of its looks and at least every 5 ms, of a session
    at once when its socket is ready, and of a session at once when it
    arrives or its bridge asks it to end. A host with a hundred bridges thus
    wakes one thread, not a hundred.

    While audio streams, the thread follows the host's blocks (BlockPace):
    it looks at every capture just after the host's next block is due and
    passes every session in that one round, so that a finished block waits
    for no regular pass. Otherwise it keeps to the regular 5 ms pass.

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

    struct Handover
    {
        Session* session = nullptr;
        std::optional<Outcome> outcome;
        std::condition_variable ended;
        BlockPace::Sighting sighting;
    };

    /** When the session thread next passes every session. */
    struct Schedule
    {
        Steady::time_point nextPass;                  ///< the regular pass
        std::optional<Steady::time_point> nextLook;   ///< the next look at the blocks, while following them
    };

    /** What a wait of the session thread found. */
    struct Round
    {
        bool failed = false; ///< the wait failed: no readiness is known
        bool woken = false;  ///< interrupt() or run() cut the wait short
        bool due = false;    ///< every session's pass is due
        bool look = false;   ///< ...and, before it, a look at every session's blocks
        Steady::time_point planned; ///< when that look was due
    };

    void serve();
    /** Waits on the wake-up and every running session's socket, until the
        next pass or look is due or at once when a session has just arrived. */
    Round waitForRound (Poller& poller, const std::vector<Handover*>& running, bool arrived, Schedule& schedule);
    /** Looks at every session's blocks (BlockPace::see). */
    static BlockPace::Look lookAtBlocks (std::vector<Handover*>& running, bool newRound) noexcept;
    /** Passes the sessions the round calls for (those due, at a look only
        those whose turn it is; those ready, just arrived from slot `settled`
        on, or asked to end) and drops the ended. */
    void passRound (const Poller& poller, std::vector<Handover*>& running, std::size_t settled, Round round, const BlockPace& pace);
    /** Moves the arrivals to the end of `running`; false once quitting with
        nothing left to run. */
    bool takeArrivals (std::vector<Handover*>& running);
    void finish (Handover& handover, Outcome outcome);

    Wakeup wakeup;
    std::mutex lock;
    std::vector<Handover*> arrivals;
    bool quitting = false;
    std::thread thread;
};

} // namespace bridge
