// sonderine-doctor: why does my Bridge not connect? Walks the road a Bridge
// takes to the Sonderine application and says where it ends.

#include "Checkup.h"
#include "CheckupOutput.h"

#include "net/DiscoveryLookup.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr const char* usage =
    "usage: sonderine-doctor [--json] [--discovery-dir DIR]\n"
    "  Checks, in the order a Sonderine Bridge does, why it can or cannot reach the\n"
    "  Sonderine application on this machine: the discovery folder and file, the\n"
    "  file's contents, the application's process, its port and the handshake up\n"
    "  to the application's proof. Stops at the first step that fails and says\n"
    "  what to do. Run it as the user who runs the DAW.\n"
    "  --json               the same as one JSON object\n"
    "  --discovery-dir DIR  look for bridge.json in DIR instead of the platform's folder\n"
    "  -h, --help           this text\n"
    "Exit status: 0 when a Bridge can connect, 1 when a step fails, 2 for a wrong option.\n"
    "Example:\n"
    "  sonderine-doctor\n"
    "  sonderine-doctor --json > doctor.json\n";
} // namespace

int main (int argc, char** argv)
{
    // Options only set these two values, and the checkup waits until every argument has been
    // accepted. If a folder is given more than once, the last one wins.
    bool json = false;
    std::string folder = bridge::discoveryFolder();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--json") == 0)
        {
            json = true;
        }
        else if (std::strcmp (argv[i], "--discovery-dir") == 0)
        {
            // The count is tested first because argv[argc] is a null pointer, which must not be
            // dereferenced. An empty folder name is refused as well.
            if (i + 1 >= argc || *argv[i + 1] == '\0')
            {
                std::fprintf (stderr, "sonderine-doctor: --discovery-dir needs a folder\n%s", usage);
                return 2;
            }
            // Stepping i here keeps the folder from being read as an option: with the option at 1
            // and DIR at 2, the loop goes on at 3.
            folder = argv[++i];
        }
        else if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            // Requested help goes to stdout with status 0, whereas wrong options report on stderr
            // with status 2.
            std::fputs (usage, stdout);
            return 0;
        }
        else
        {
            std::fprintf (stderr, "sonderine-doctor: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
    }

    const auto checkup = doctor::runCheckup (folder);
    // The temporary string lives until the end of this statement, so c_str() stays valid for
    // fputs, which adds no newline of its own.
    std::fputs ((json ? doctor::asJson (checkup) : doctor::asText (checkup)).c_str(), stdout);
    return checkup.healthy ? 0 : 1;
}
