#include "Options.h"
#include "Server.h"

#include <csignal>
#include <cstdio>

namespace
{
std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested.store (true);
}
} // namespace

int main (int argc, char** argv)
{
    std::string error;
    const auto options = peer::parseOptions (std::vector<std::string> (argv + 1, argv + argc), error);
    if (! options)
    {
        std::fprintf (stderr, "sonderine-peer: %s\n%s", error.c_str(), peer::usage());
        return 2;
    }
    if (options->help)
    {
        std::fputs (peer::usage(), stdout);
        return 0;
    }

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    std::signal (SIGPIPE, SIG_IGN);

    peer::Server server (*options);
    if (! server.start (error))
    {
        std::fprintf (stderr, "sonderine-peer: %s\n", error.c_str());
        return 1;
    }

    std::printf ("sonderine-peer listening on 127.0.0.1:%u\n", server.port());
    std::fflush (stdout);

    server.run (stopRequested);
    std::printf ("\n%s", server.summaryTable().c_str());
    return 0;
}
