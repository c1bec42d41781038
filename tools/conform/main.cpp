// sonderine-conform: the conformance kit an application's developers run
// before shipping. Plays bridges against the running application found
// through the discovery file and checks what every bridge relies on.

#include "Checks.h"

#include "net/DiscoveryLookup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace
{
constexpr const char* usage =
    "usage: sonderine-conform [options]\n"
    "  Plays one or many Sonderine Bridges against the application that announces\n"
    "  itself in this user's discovery file, and checks, one by one, what every\n"
    "  bridge relies on the application to do. Prints PASS or FAIL per check with\n"
    "  what was seen, NOTE for good practice that no bridge relies on (never a\n"
    "  failure), then \"N passed, N failed, N notes\".\n"
    "  --bridges N        bridges at once in the many-bridges and bye checks (8)\n"
    "  --seconds S        how long one bridge streams at full rate (3)\n"
    "  --quiet-seconds S  how long one bridge stays silent, watching for keep-alives (6)\n"
    "  --audio FILE.wav   also stream this file as a track, in real time\n"
    "  --discovery-dir DIR  look for bridge.json in DIR instead of the platform's folder\n"
    "  --check ID         run only this check (repeatable): challenge, wrong-proof,\n"
    "                     no-common-version, welcome, keepalive, full-rate, hello-limits,\n"
    "                     restarts, bye, many-bridges, audio-file\n"
    "  -h, --help         this text\n"
    "Exit status: 0 when every check passed (notes never count), 1 when one failed\n"
    "or no application runs, 2 for a wrong option.\n"
    "Examples:\n"
    "  sonderine-conform\n"
    "  sonderine-conform --bridges 64 --audio reference.wav\n"
    "  sonderine-conform --check full-rate --seconds 10\n";

int wrong (const std::string& what)
{
    std::fprintf (stderr, "sonderine-conform: %s\n%s", what.c_str(), usage);
    return 2;
}

bool isCheckId (const std::string& text)
{
    const auto ids = conform::checkIds();
    return std::find (ids.begin(), ids.end(), text) != ids.end();
}

bool readNumber (const char* text, double lowest, double highest, double& out)
{
    char* end = nullptr;
    const double value = std::strtod (text, &end);
    if (end == text || *end != '\0' || ! (value >= lowest && value <= highest))
        return false;
    out = value;
    return true;
}

bool takesValue (const std::string& flag)
{
    return flag == "--bridges" || flag == "--seconds" || flag == "--quiet-seconds" || flag == "--audio" || flag == "--discovery-dir"
           || flag == "--check";
}

/** Takes one option's value into `options` or `folder`; what is wrong with
    the value when it is refused. */
std::optional<std::string> takeValue (const std::string& flag, const char* value, conform::Options& options, std::string& folder)
{
    double number = 0.0;
    if (flag == "--audio")
        options.audioFile = value;
    else if (flag == "--check" && ! isCheckId (value))
        return std::string ("no check is called ") + value;
    else if (flag == "--check")
        options.only.push_back (value);
    else if (flag == "--discovery-dir" && *value != '\0')
        folder = value;
    else if (flag == "--bridges" && readNumber (value, 1, 4096, number))
        options.bridges = static_cast<int> (number);
    else if (flag == "--seconds" && readNumber (value, 0.1, 3600, number))
        options.streamSeconds = number;
    else if (flag == "--quiet-seconds" && readNumber (value, 5.5, 3600, number))
        options.quietSeconds = number;
    else
        return flag + " " + value + " is out of range";
    return std::nullopt;
}

/** Reads the command line into `options` and `folder`, in order, so that a
    help request after a wrong option is not reached; the exit status when
    the kit is to stop there (after the usage, or after saying what is wrong). */
std::optional<int> readCommandLine (int argc, char** argv, conform::Options& options, std::string& folder)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (flag == "-h" || flag == "--help")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        if (! takesValue (flag))
            return wrong ("unknown option " + flag);
        if (i + 1 >= argc)
            return wrong (flag + " needs a value");
        if (const auto refusal = takeValue (flag, argv[++i], options, folder))
            return wrong (*refusal);
    }
    const bool audioFileChosen = std::find (options.only.begin(), options.only.end(), "audio-file") != options.only.end();
    if (audioFileChosen && options.audioFile.empty())
        return wrong ("--check audio-file needs --audio FILE.wav");
    return std::nullopt;
}

/** Runs the checks against `app`, printing each result, its notes and the
    tally; the exit status: 0 when every check passed. */
int runAndPrint (const bridge::proto::Discovery& app, const conform::Options& options)
{
    std::printf ("sonderine-conform: %s %s on 127.0.0.1:%u\n", "application", app.version.c_str(), static_cast<unsigned> (app.port));
    int passed = 0, failed = 0, notes = 0;
    for (const auto& result : conform::runChecks (app, options))
    {
        std::printf ("%s  %s\n      %s\n", result.passed ? "PASS" : "FAIL", result.name.c_str(), result.evidence.c_str());
        (result.passed ? passed : failed) += 1;
        for (const auto& note : result.notes)
            std::printf ("NOTE  %s\n      %s\n", note.name.c_str(), note.evidence.c_str());
        notes += static_cast<int> (result.notes.size());
    }
    std::printf ("%d passed, %d failed, %d notes\n", passed, failed, notes);
    return failed == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    conform::Options options;
    std::string folder = bridge::discoveryFolder();
    if (const auto status = readCommandLine (argc, argv, options, folder))
        return *status;

    const auto app = bridge::readDiscovery (folder);
    if (! app)
    {
        std::fprintf (stderr, "sonderine-conform: no running application announces itself at %s (sonderine-doctor tells why)\n",
                      bridge::discoveryFilePath (folder).c_str());
        return 1;
    }
    return runAndPrint (*app, options);
}
