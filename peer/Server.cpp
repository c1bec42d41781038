#include "Server.h"

#include "processor/SecureRandom.h"

#include "link/Discovery.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer
{

namespace
{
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
                [this] {
                    if (options.limit <= 0)
                        return true;
                    int admitted = 0;
                    for (const auto& c : connections)
                        admitted += c->admitted() ? 1 : 0;
                    return admitted < options.limit;
                } }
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

    listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd < 0 || ! configureSocket (listenFd) || bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0
        || listen (listenFd, 128) != 0 || getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        error = "cannot listen on 127.0.0.1";
        return false;
    }
    listenPort = ntohs (address.sin_port);

    if (! options.outDir.empty())
    {
        events = std::fopen ((options.outDir + "/events.jsonl").c_str(), "w");
        if (events == nullptr)
        {
            error = "cannot write " + options.outDir + "/events.jsonl";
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
            return;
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

        polls.assign (1, pollfd { listenFd, POLLIN, 0 });
        for (const auto& c : connections)
            if (! c->closed())
                polls.push_back ({ c->descriptor(), static_cast<short> (POLLIN | (c->wantsToWrite() ? POLLOUT : 0)), 0 });

        if (::poll (polls.data(), polls.size(), 5) < 0 && errno != EINTR)
            break;

        if ((polls[0].revents & POLLIN) != 0)
            acceptAll();

        for (std::size_t i = 1; i < polls.size(); ++i)
        {
            auto it = std::find_if (connections.begin(), connections.end(), [&] (const auto& c) { return c->descriptor() == polls[i].fd && ! c->closed(); });
            if (it != connections.end() && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                (*it)->onReadable();
        }
        for (const auto& c : connections)
            c->onTick();

        if (options.live && nowMs() >= nextLive)
        {
            printLiveLines();
            nextLive += 1000.0;
        }
    }
    finish();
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

    discovery.reset();

    if (! options.outDir.empty())
    {
        if (auto* file = std::fopen ((options.outDir + "/summary.json").c_str(), "w"))
        {
            std::fputs ("[", file);
            bool first = true;
            for (const auto& c : connections)
            {
                if (c->id().empty())
                    continue;
                std::fputs (first ? "\n" : ",\n", file);
                std::fputs (c->summaryJson().c_str(), file);
                first = false;
            }
            std::fputs ("\n]\n", file);
            std::fclose (file);
        }
    }
}

std::string Server::summaryTable() const
{
    std::string table = "conn  track                     frames        msgs  restarts  gaps  unmarked  overlaps  seq-err  status  order-err  spacing-err  closed\n";
    for (const auto& c : connections)
    {
        if (c->id().empty())
            continue;
        const auto& s = c->stats();
        char row[512];
        std::snprintf (row, sizeof row, "%-5d %-24.24s %10llu %10llu %9llu %5llu %9llu %9llu %8llu %7llu %10llu %12llu  %s\n",
                       c->connectionNumber(), c->name().c_str(), static_cast<unsigned long long> (s.frames),
                       static_cast<unsigned long long> (s.audioMessages), static_cast<unsigned long long> (s.restarts),
                       static_cast<unsigned long long> (s.gaps), static_cast<unsigned long long> (s.unmarkedGaps),
                       static_cast<unsigned long long> (s.overlaps), static_cast<unsigned long long> (s.sequenceErrors),
                       static_cast<unsigned long long> (s.statusMessages), static_cast<unsigned long long> (s.statusOrderErrors),
                       static_cast<unsigned long long> (s.statusSpacingErrors), c->closeReason().c_str());
        table += row;
    }
    return table;
}

} // namespace peer
