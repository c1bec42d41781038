#include "CommandRun.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** Everything left in an unlinked temporary file the child wrote to. */
std::string readAll (std::FILE* file)
{
    std::string text;
    std::rewind (file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread (buffer, 1, sizeof buffer, file)) > 0;)
        text.append (buffer, n);
    return text;
}

/** This process's environment with `changes` laid over it. */
std::vector<std::string> environmentWith (const std::vector<std::string>& changes)
{
    std::vector<std::string> merged (changes);
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto name = variable.substr (0, variable.find ('=') + 1);
        const bool replaced = std::any_of (changes.begin(), changes.end(), [&] (const std::string& c) { return c.rfind (name, 0) == 0; });
        if (! replaced)
            merged.push_back (variable);
    }
    return merged;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

CommandResult runCommand (const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment)
{
    std::vector<std::string> strings { program };
    strings.insert (strings.end(), args.begin(), args.end());
    auto argv = pointersTo (strings);
    auto variables = environmentWith (environment);
    auto envp = pointersTo (variables);

    // Files, not pipes: a child that writes much cannot block on a reader.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CommandResult result;
    if (out == nullptr || err == nullptr)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fileno (out), 1);
    posix_spawn_file_actions_adddup2 (&actions, fileno (err), 2);

    pid_t child = -1;
    if (posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    {
        int status = 0;
        if (waitpid (child, &status, 0) == child && WIFEXITED (status))
            result.status = WEXITSTATUS (status);
        result.out = readAll (out);
        result.err = readAll (err);
    }
    posix_spawn_file_actions_destroy (&actions);
    std::fclose (out);
    std::fclose (err);
    return result;
}
