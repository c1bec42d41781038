#pragma once

#include "link/Outcome.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bridge
{

class Session;

/** One thread per process that runs the sessions of every bridge in it: a
    single wait over all their sockets, and one pass of every session each
    5 ms (and of a session at once when its socket is ready). A host with a
    hundred bridges thus wakes one thread two hundred times a second instead
    of a hundred threads.

    A Link thread hands its session over with run() and sleeps until the
    session ends; connecting, the handshake and the pauses between attempts
    stay on the Link thread. The first Link to ask for the service starts it,
    the last one to let go of it stops it. */
class SessionService
{
public:
    /** The process's service, started on first use. Any thread; allocates. */
    static std::shared_ptr<SessionService> shared();

    /** Starts the service thread; when it cannot be created, run() passes
        the sessions on their callers' threads instead. Allocates. */
    SessionService();

    /** Stops and joins the service thread. No session may be running. */
    ~SessionService();

    SessionService (const SessionService&) = delete;
    SessionService& operator= (const SessionService&) = delete;

    /** Runs `session` until it ends, and returns how. The session must end
        promptly once its bridge asks it to (as every Session does within
        one pass). Link thread; blocks meanwhile without waking. */
    Outcome run (Session& session);

    /** The time between two passes of the same session. */
    static constexpr int passMs = 5;

private:
    struct Handover
    {
        Session* session = nullptr;
        std::optional<Outcome> outcome;
        std::condition_variable ended;
    };

    void serve();
    bool takeArrivals (std::vector<Handover*>& running);
    void finish (Handover& handover, Outcome outcome);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Handover*> arrivals;
    bool quitting = false;
    std::thread thread;
};

} // namespace bridge
