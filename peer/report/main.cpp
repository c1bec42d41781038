// Compares what the headless host played with what the reference peer
// received, track by track: frames, gaps, bit-exactness and latency; and
// draws the run on one time axis.

#include "Report.h"
#include "RunPicture.h"
#include "RunTimeline.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
const char* const usage =
    "usage: bridge-e2e-report HOST_OUT PEER_OUT [--json FILE] [--svg FILE]\n"
    "  HOST_OUT      the folder bridge-host --out wrote (host.json, <i>.timing.csv, <i>.ends.csv,\n"
    "                <i>.sent.wav)\n"
    "  PEER_OUT      the folder sonderine-peer --out wrote (summary.json, events.jsonl, arrival files)\n"
    "  --json FILE   the table as JSON as well\n"
    "  --svg FILE    a picture of the run: each track's latency over time, the transport's\n"
    "                actions, gaps in red, and a latency histogram\n"
    "  --help        this text\n"
    "latency (p50/p99 ms): every block the host processed whose last sample arrived, from the\n"
    "end of its processBlock to the first arrival of a frame holding that sample\n"
    "example:\n"
    "  bridge-e2e-report build/demo/host build/demo/peer --svg build/demo/run.svg\n";

// An empty json or svg means that output was not asked for. The folders keep their command-line
// order, host before peer.
struct Arguments
{
    bool help = false;
    std::vector<std::string> folders;
    std::string json;
    std::string svg;
};

/** The command line; nothing with `error` set when it cannot be used. */
std::optional<Arguments> parseArguments (const std::vector<std::string>& args, std::string& error)
{
    Arguments arguments;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Help ends parsing at once, before the folder count is checked, but a bad option to its
        // left has already failed.
        if (arg == "--help" || arg == "-h")
            return Arguments { true, {}, {}, {} };
        if (arg == "--json" || arg == "--svg")
        {
            // The next argument is taken as the file name whatever it looks like. When an option
            // is repeated, the last file wins.
            if (i + 1 >= args.size())
            {
                error = arg + " needs a file";
                return std::nullopt;
            }
            (arg == "--json" ? arguments.json : arguments.svg) = args[++i];
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            // A lone "-" does not get here; it counts as a folder.
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else
            arguments.folders.push_back (arg);
    }
    if (arguments.folders.size() != 2)
    {
        error = "needs HOST_OUT and PEER_OUT, got " + std::to_string (arguments.folders.size()) + " folder(s)";
        return std::nullopt;
    }
    return arguments;
}

// A failed open leaves the stream in a failed state, so it needs no check of its own. The result
// is read after close(), because buffered text may only then reach the disk and fail there.
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary);
    file << text;
    file.close();
    return ! file.fail();
}
} // namespace

int main (int argc, char** argv)
{
    std::string error;
    const auto arguments = parseArguments (std::vector<std::string> (argv + 1, argv + argc), error);
    if (! arguments)
    {
        std::fprintf (stderr, "bridge-e2e-report: %s\n%s", error.c_str(), usage);
        // Exit codes: 2 for an unusable command line, 1 when the run cannot be read or an output
        // cannot be written, 0 otherwise.
        return 2;
    }
    if (arguments->help)
    {
        std::fputs (usage, stdout);
        return 0;
    }

    const auto& hostDir = arguments->folders[0];
    const auto& peerDir = arguments->folders[1];
    const auto tracks = report::buildReport (hostDir, peerDir, error);
    // Failure is told by the text alone, which works because a successful parse leaves `error`
    // empty.
    if (! error.empty())
    {
        std::fprintf (stderr, "bridge-e2e-report: %s\n", error.c_str());
        return 1;
    }

    // Printed before any file is written, so the table is out even if a later step fails.
    std::fputs (report::formatTable (tracks).c_str(), stdout);
    if (! arguments->json.empty() && ! writeFile (arguments->json, report::toJson (tracks) + "\n"))
    {
        std::fprintf (stderr, "bridge-e2e-report: cannot write %s\n", arguments->json.c_str());
        return 1;
    }

    if (! arguments->svg.empty())
    {
        const auto timeline = report::loadTimeline (hostDir, peerDir, error);
        // `error` is still empty when loadTimeline is called. If loading sets it, the || stops
        // there and no picture file is opened; if it stays empty, the write failed, which is how
        // the message below tells the two apart.
        if (! error.empty() || ! writeFile (arguments->svg, report::drawRunPicture (timeline)))
        {
            std::fprintf (stderr, "bridge-e2e-report: cannot draw %s: %s\n", arguments->svg.c_str(),
                          error.empty() ? "cannot write it" : error.c_str());
            return 1;
        }
    }
    return 0;
}
