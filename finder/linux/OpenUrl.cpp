/*
 * Runs a child process for the URL and blocks until it ends.
 */
#include "finder/linux/OpenUrl.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace finder
{

bool openWithDesktop (const std::string& url)
{
    // argv takes non-const pointers, hence these local copies.
    std::string program = "xdg-open";
    std::string argument = url;
    std::vector<char*> argv { program.data(), argument.data(), nullptr };

    pid_t child = 0;
    if (posix_spawnp (&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    int status = 0;
    // A signal may interrupt the wait, which is then repeated; other errors give up.
    while (waitpid (child, &status, 0) == -1)
        if (errno != EINTR)
            return false;

    // A child ended by a signal counts as failure.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

} // namespace finder
