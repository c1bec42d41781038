// Every command-line tool built here, run as a real process: --help prints
// the usage with an example to stdout and succeeds; a command line it cannot
// use names what is wrong on stderr, prints the usage and exits with 2.

#include "CommandRun.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* tool;          ///< the name its usage starts with
    const char* path;
    std::vector<std::string> args;
    int status;
    const char* says;          ///< in stdout on success, in stderr otherwise
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    const auto addTool = [&] (const char* tool, const char* path, std::vector<Case> own) {
        all.push_back ({ tool, path, { "--help" }, 0, "example:" });
        all.push_back ({ tool, path, { "--colour", "red" }, 2, "unknown option --colour" });
        all.push_back ({ tool, path, { "-x" }, 2, "unknown option -x" });
        for (auto& c : own)
            all.push_back ({ tool, path, std::move (c.args), c.status, c.says });
    };

    addTool ("sonderine-peer", SONDERINE_PEER_PATH,
             { { "", "", { "--quiet", "--limit" }, 2, "--limit needs a value" },
               { "", "", { "--limit", "many" }, 2, "bad value for --limit: many" } });
    addTool ("bridge-e2e-report", BRIDGE_E2E_REPORT_PATH,
             { { "", "", { "/tmp" }, 2, "needs HOST_OUT and PEER_OUT" },
               { "", "", { "/tmp", "/tmp", "--svg" }, 2, "--svg needs a file" } });
#ifdef BRIDGE_HOST_PATH
    addTool ("bridge-host", BRIDGE_HOST_PATH,
             { { "", "", { "--plugin", "x.vst3", "--rate" }, 2, "bad or missing value for --rate" },
               { "", "", { "--tracks", "A" }, 2, "--plugin is required" } });
#endif
#ifdef SONDERINE_INSPECT_PATH
    addTool ("sonderine-inspect", SONDERINE_INSPECT_PATH,
             { { "", "", { "--print" }, 2, "no FILE given" },
               { "", "", { "--print", "--", "--help" }, 1, "no such file: --help" } });
#endif
    return all;
}

std::string shown (const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& a : args)
        text += " " + a;
    return text;
}
} // namespace

TEST (CommandLine, HelpSucceedsAndWrongOptionsAreNamedWithTheUsage)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (std::string (c.tool) + shown (c.args));
        const auto result = runCommand (c.path, c.args);
        const auto usage = "usage: " + std::string (c.tool);

        EXPECT_EQ (result.status, c.status);
        if (c.status == 0)
        {
            EXPECT_EQ (result.out.rfind (usage, 0), 0u) << result.out;
            EXPECT_NE (result.out.find (c.says), std::string::npos) << result.out;
            EXPECT_EQ (result.err, "");
        }
        else
        {
            EXPECT_NE (result.err.find (c.says), std::string::npos) << result.err;
            EXPECT_EQ (result.out, "");
            if (c.status == 2)
            {
                EXPECT_NE (result.err.find (usage), std::string::npos) << result.err;
            }
        }
    }
}
