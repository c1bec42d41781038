#include "Server.h"

#include "OutputFile.h"

#include "proto/SecureRandom.h"

#include "net/DiscoveryLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer
{

namespace
{
    constexpr int pollTimeoutMs = 5;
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
    const auto admitted = std::count_if (connections.begin(), connections.end(), [] (const auto& c) { return c->admitted(); });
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
                listenAgainMs = nowMs() + listenPauseMs;
            return;
        }
        if (! configureSocket (fd))
        {
            ::close (fd);
            continue;
        }
        connections.push_back (std::make_unique<Connection> (fd, ++connectionCount, context));
    }
}

void Server::run (const std::atomic<bool>& stop)
{
    const auto started = nowMs();
    auto nextLive = started + 1000.0;
    std::vector<pollfd> polls;

    while (! stop.load())
    {
        if (options.durationSeconds > 0.0 && nowMs() - started >= options.durationSeconds * 1000.0)
            break;

        // Entry 0 is the listener (a negative descriptor, which poll skips,
        // while it rests), entry i is connections[i - 1].
        polls.assign (1, pollfd { nowMs() >= listenAgainMs ? listenFd : -1, POLLIN, 0 });
        for (const auto& c : connections)
            polls.push_back ({ c->descriptor(), static_cast<short> ((c->wantsToRead() ? POLLIN : 0) | (c->wantsToWrite() ? POLLOUT : 0)), 0 });

        if (::poll (polls.data(), static_cast<nfds_t> (polls.size()), pollTimeoutMs) < 0 && errno != EINTR)
            break;

        serve (polls);
        releaseClosed();

        if (options.live && nowMs() >= nextLive)
        {
            printLiveLines();
            nextLive += 1000.0;
        }
    }
    finish();
}

void Server::serve (const std::vector<pollfd>& polls)
{
    // New connections are appended, so the entries still match their connections.
    if ((polls[0].revents & POLLIN) != 0)
        acceptAll();
    for (std::size_t i = 1; i < polls.size(); ++i)
        if ((polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            connections[i - 1]->onReadable();
    for (const auto& c : connections)
        c->onTick();
}

/** A connection that ended gives back its socket, buffers and files at once;
    only the summary of one that said Hello is kept for the end of the run. */
void Server::releaseClosed()
{
    for (const auto& c : connections)
        if (c->closed() && c->saidHello())
            ended.push_back (c->summary());
    if (std::erase_if (connections, [] (const auto& c) { return c->closed(); }) > 0)
        listenAgainMs = 0.0; // descriptors came back: the queue is accepted from at once
}

void Server::printLiveLines()
{
    for (const auto& c : connections)
        if (! c->closed())
            std::printf ("%s\n", c->liveLine().c_str());
    std::fflush (stdout);
}

void Server::finish()
{
    for (const auto& c : connections)
        c->sayGoodbye ("quit");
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
