#pragma once

#include "Connection.h"
#include "DiscoveryFile.h"
#include "Options.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <vector>

namespace peer
{

/** The reference application: announces itself, accepts bridges on
    127.0.0.1, serves them all from one poll loop, and reports what it saw. */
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
    bool admit() const;
    void acceptAll();
    void serve (const std::vector<pollfd>& polls);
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
    std::vector<std::unique_ptr<Connection>> connections; ///< released at the end of the pass in which they close
    std::vector<ConnectionSummary> ended;                 ///< of those that said Hello, once they are gone
    int connectionCount = 0;
    double listenAgainMs = 0.0; ///< the listener rests until then after a failed accept
};

} // namespace peer
