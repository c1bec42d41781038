#include "WithoutPrivileges.h"

#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support
{

namespace
{
    constexpr unsigned nobody = 65534;

    bool dropRoot() { return setgroups (0, nullptr) == 0 && setgid (nobody) == 0 && setuid (nobody) == 0; }

    /** The child's exit status, or -1 after killing it when it outlives the bound. */
    int waitForChild (pid_t child, std::chrono::seconds bound)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (waitpid (child, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > until)
            {
                kill (child, SIGKILL);
                waitpid (child, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
} // namespace

bool runsWithoutPrivileges (const std::function<bool()>& body)
{
    if (geteuid() != 0)
        return body();

    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit (dropRoot() && body() ? 0 : 1);
    return waitForChild (child, std::chrono::seconds (60)) == 0;
}

std::vector<std::string> commandWithoutPrivileges (const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> line;
    if (geteuid() == 0)
        line = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };
    line.push_back (program);
    line.insert (line.end(), args.begin(), args.end());
    return line;
}

} // namespace testing_support
