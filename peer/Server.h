#pragma once

#include "Connection.h"
#include "DiscoveryFile.h"
#include "Options.h"
#include "ReadySet.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace peer
{

/** The reference application: announces itself, accepts bridges on
    127.0.0.1, serves them all from one loop, and reports what it saw.

    The loop waits on a set of descriptors kept from one wait to the next
    (ReadySet), reads each connection that is ready, and wakes otherwise
    only when the nearest deadline of any connection comes (a keep-alive, a
    scheduled Control, a held-back challenge, the silence limit), or the
    next live line, or the end of the run: an idle peer does not wake, and
    a busy one costs what it receives rather than how many it serves. */
class Server
{
public:
    explicit Server (Options options);
    ~Server();

    /** Listens and writes the discovery file; false with `error` on failure. */
    bool start (std::string& error);

    /** Serves until `stop` is set or the duration has passed. */
    void run (const std::atomic<bool>& stop);

    /** The table printed at the end, one row per connection that sent a Hello. */
    std::string summaryTable() const;

    std::uint16_t port() const noexcept { return listenPort; }

private:
    /** A connection and what the loop's wait watches for it. */
    struct Served
    {
        std::unique_ptr<Connection> connection;
        bool watchesRead = true;
        bool watchesWrite = false;
        bool ready = false; ///< the last wait found its socket ready
        double dueMs = 0.0; ///< Connection::dueMs() when it was last served: only serving it moves that
    };

    bool admit() const;
    void acceptAll();
    void serve (int readyCount);
    Served* servedBy (std::uint64_t token) noexcept;
    void watch (Served& served);
    void restListener (bool resting);
    /** How long the wait may last from `now`: until the nearest deadline. */
    int waitMs (double now, double endMs, double nextLiveMs) const;
    void releaseClosed();
    void printLiveLines();
    void finish();
    void writeSummary() const;
    double nowMs() const;

    Options options;
    bridge::proto::Secret secret {};
    int listenFd = -1;
    std::uint16_t listenPort = 0;
    std::unique_ptr<DiscoveryFile> discovery;
    std::FILE* events = nullptr;
    ConnectionContext context;
    ReadySet ready;
    bool listenerRests = false;
    std::vector<Served> connections; ///< in the order they came; released at the end of the round in which they close
    std::vector<ConnectionSummary> ended;                 ///< of those that said Hello, once they are gone
    int connectionCount = 0;
    double listenAgainMs = 0.0; ///< the listener rests until then after a failed accept
};

} // namespace peer
