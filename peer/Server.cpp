#include "Server.h"

#include "OutputFile.h"

#include "proto/SecureRandom.h"

#include "net/DiscoveryLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer
{

namespace
{
    /** The listener's token in the wait; a connection's is its number, from 1. */
    constexpr std::uint64_t listenerToken = 0;
    // The stop flag is read between waits: a stop asked for from another
    // thread, or by a signal just before a wait, is seen within this.
    constexpr double longestWaitMs = 100.0;
    // Short: while the listener rests the accept queue stays full and the
    // kernel drops new connections' first packets, which their senders repeat
    // only a second later, all at once. A bridge must be accepted within 2 s.
    constexpr double listenPauseMs = 10.0;

    /** Non-blocking, closed on exec, and never a SIGPIPE for a peer that went
        away: set on each socket after it is made, which every POSIX system can. */
    bool configureSocket (int fd) noexcept
    {
        const int flags = ::fcntl (fd, F_GETFL, 0);
        if (flags < 0 || ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl (fd, F_SETFD, FD_CLOEXEC) != 0)
            return false;
#if defined(SO_NOSIGPIPE)
        const int on = 1;
        if (::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0)
            return false;
#endif
        return true;
    }
} // namespace

Server::Server (Options optionsToUse)
    : options (std::move (optionsToUse)),
      context { options, secret, [this] { return nowMs(); },
                [this] (const std::string& line) {
                    if (events != nullptr)
                    {
                        std::fputs (line.c_str(), events);
                        std::fputc ('\n', events);
                    }
                },
                [this] { return admit(); } }
{
}

Server::~Server()
{
    connections.clear();
    if (listenFd >= 0)
        ::close (listenFd);
    if (events != nullptr)
        std::fclose (events);
}

bool Server::admit() const
{
    if (options.limit <= 0)
        return true;
    const auto admitted = std::count_if (connections.begin(), connections.end(), [] (const auto& s) { return s.connection->admitted(); });
    return admitted < options.limit;
}

double Server::nowMs() const
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Server::start (std::string& error)
{
    if (! bridge::secureRandomBytes (secret.data(), secret.size()))
    {
        error = "no random bytes for the secret";
        return false;
    }

    // The longest accept queue the system allows: a burst of connections
    // waits there rather than having its first packets dropped.
    listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd < 0 || ! configureSocket (listenFd) || bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0
        || listen (listenFd, SOMAXCONN) != 0 || getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        error = "cannot listen on 127.0.0.1";
        return false;
    }
    listenPort = ntohs (address.sin_port);
    if (! ready.add (listenFd, listenerToken, true, false))
    {
        error = "cannot wait on the listening socket";
        return false;
    }

    if (! options.outDir.empty())
    {
        if (const int problem = makeFolders (options.outDir); problem != 0)
        {
            error = "cannot create the folder " + options.outDir + " (" + std::strerror (problem) + ")";
            return false;
        }
        events = writingStream (replaceFile (options.outDir + "/events.jsonl"));
        if (events == nullptr)
        {
            error = "cannot write " + options.outDir + "/events.jsonl (" + std::strerror (errno) + ")";
            return false;
        }
        std::setvbuf (events, nullptr, _IOLBF, 0);
    }

    const auto folder = options.discoveryDir.empty() ? bridge::discoveryFolder() : options.discoveryDir;
    discovery = std::make_unique<DiscoveryFile> (folder, options.lowestVersion, options.highestVersion, listenPort, secret, options.appVersion);
    if (! discovery->written())
    {
        error = "cannot write the discovery file in " + folder;
        return false;
    }
    return true;
}

void Server::acceptAll()
{
    for (;;)
    {
        const int fd = ::accept (listenFd, nullptr, nullptr);
        if (fd < 0)
        {
            // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ...): the
            // connection stays queued and the listener stays readable, so
            // polling it again at once would spin. The listener rests until a
            // connection ends and gives its descriptor back, or a moment at most.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            {
                listenAgainMs = nowMs() + listenPauseMs;
                restListener (true);
            }
            return;
        }
        if (! configureSocket (fd) || ! ready.add (fd, static_cast<std::uint64_t> (connectionCount + 1), true, false))
        {
            ::close (fd);
            continue;
        }
        auto connection = std::make_unique<Connection> (fd, ++connectionCount, context);
        const auto due = connection->dueMs();
        connections.push_back ({ std::move (connection), true, false, false, due });
    }
}

void Server::restListener (bool resting)
{
    // Resting, the listener is watched for nothing: still readable, it
    // would end every wait at once.
    if (resting != listenerRests)
        ready.change (listenFd, listenerToken, ! resting, false);
    listenerRests = resting;
}

void Server::run (const std::atomic<bool>& stop)
{
    const auto started = nowMs();
    const auto endMs = options.durationSeconds > 0.0 ? started + options.durationSeconds * 1000.0 : std::numeric_limits<double>::infinity();
    auto nextLive = started + 1000.0;

    while (! stop.load())
    {
        const auto now = nowMs();
        if (now >= endMs)
            break;
        if (listenerRests && now >= listenAgainMs)
            restListener (false);

        const auto count = ready.wait (waitMs (now, endMs, nextLive));
        if (count < 0)
            break;

        serve (count);
        releaseClosed();

        if (options.live && nowMs() >= nextLive)
        {
            printLiveLines();
            nextLive += 1000.0;
        }
    }
    finish();
}

int Server::waitMs (double now, double endMs, double nextLiveMs) const
{
    auto nearest = std::min (endMs, now + longestWaitMs);
    if (options.live)
        nearest = std::min (nearest, nextLiveMs);
    if (listenerRests)
        nearest = std::min (nearest, listenAgainMs);
    for (const auto& s : connections)
        nearest = std::min (nearest, s.dueMs);
    // Rounded up: woken at or after the deadline, never just before it.
    return static_cast<int> (std::ceil (std::max (0.0, nearest - now)));
}

void Server::serve (int readyCount)
{
    bool listenerReady = false;
    for (int i = 0; i < readyCount; ++i)
    {
        const auto& r = ready.ready (i);
        if (r.token == listenerToken)
            listenerReady = true;
        else if (auto* served = servedBy (r.token))
        {
            served->ready = true;
            if ((r.readiness & 1) != 0)
                served->connection->onReadable();
        }
    }
    if (listenerReady)
        acceptAll();

    // A connection is ticked when its socket was ready or a deadline of its
    // own has come; the others have nothing to do.
    const auto now = nowMs();
    for (auto& s : connections)
    {
        if (! s.ready && s.dueMs > now)
            continue;
        s.connection->onTick();
        s.ready = false;
        s.dueMs = s.connection->dueMs();
        watch (s);
    }
}

Server::Served* Server::servedBy (std::uint64_t token) noexcept
{
    // In the order they came, so sorted by their numbers.
    const auto found = std::lower_bound (connections.begin(), connections.end(), token, [] (const Served& s, std::uint64_t t) {
        return static_cast<std::uint64_t> (s.connection->arrival()) < t;
    });
    return found != connections.end() && static_cast<std::uint64_t> (found->connection->arrival()) == token ? &*found : nullptr;
}

void Server::watch (Served& served)
{
    const auto& c = *served.connection;
    const bool read = ! c.closed() && c.wantsToRead();
    const bool write = ! c.closed() && c.wantsToWrite();
    if (read == served.watchesRead && write == served.watchesWrite)
        return;
    if (ready.change (c.descriptor(), static_cast<std::uint64_t> (c.arrival()), read, write))
    {
        served.watchesRead = read;
        served.watchesWrite = write;
    }
}

/** A connection that ended gives back its socket, buffers and files at once;
    only the summary of one that said Hello is kept for the end of the run. */
void Server::releaseClosed()
{
    for (const auto& s : connections)
    {
        if (! s.connection->closed())
            continue;
        if (s.connection->saidHello())
            ended.push_back (s.connection->summary());
        ready.remove (s.connection->descriptor());
    }
    if (std::erase_if (connections, [] (const auto& s) { return s.connection->closed(); }) > 0)
        listenAgainMs = 0.0; // descriptors came back: the queue is accepted from at once
}

void Server::printLiveLines()
{
    for (const auto& s : connections)
        if (! s.connection->closed())
            std::printf ("%s\n", s.connection->liveLine().c_str());
    std::fflush (stdout);
}

void Server::finish()
{
    for (const auto& s : connections)
        s.connection->sayGoodbye ("quit");
    releaseClosed();
    std::sort (ended.begin(), ended.end(), [] (const auto& a, const auto& b) { return a.number < b.number; });

    discovery.reset();
    writeSummary();
}

void Server::writeSummary() const
{
    if (options.outDir.empty())
        return;
    auto* file = writingStream (replaceFile (options.outDir + "/summary.json"));
    if (file == nullptr)
        return;

    std::fputs ("[", file);
    for (std::size_t i = 0; i < ended.size(); ++i)
    {
        std::fputs (i == 0 ? "\n" : ",\n", file);
        std::fputs (summaryJson (ended[i]).c_str(), file);
    }
    std::fputs ("\n]\n", file);
    std::fclose (file);
}

std::string Server::summaryTable() const
{
    auto table = summaryTableHeading();
    for (const auto& summary : ended)
        table += summaryTableRow (summary);
    return table;
}

} // namespace peer
