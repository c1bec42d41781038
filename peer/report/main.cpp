// Compares what the headless host played with what the reference peer
// received, track by track: frames, gaps, bit-exactness and latency.

#include "Report.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: bridge-e2e-report HOST_OUT_DIR PEER_OUT_DIR [--json FILE]\n");
        return 2;
    }

    std::string error;
    const auto tracks = report::buildReport (argv[1], argv[2], error);
    if (! error.empty())
    {
        std::fprintf (stderr, "bridge-e2e-report: %s\n", error.c_str());
        return 1;
    }

    std::fputs (report::formatTable (tracks).c_str(), stdout);
    if (argc >= 5 && std::string (argv[3]) == "--json")
        std::ofstream (argv[4]) << report::toJson (tracks) << "\n";
    return 0;
}
