#pragma once

#include <string>
#include <vector>

/** What a finished command left: its exit status (-1 when it did not exit
    normally) and everything it wrote to stdout and stderr. */
struct CommandResult
{
    int status = -1;
    std::string out;
    std::string err;
};

/** Runs `program` with `args` and standard input empty, and waits for it.
    `environment` ("NAME=value" each) is added to this process's, replacing
    variables of the same names. */
CommandResult runCommand (const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {});
