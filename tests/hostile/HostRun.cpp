/*
 * Runs the host as a child process that writes into a new temporary folder, waits for its end on a
 * process descriptor, kills it once the limit has passed, and keeps its exit status and parsed
 * host.json until the destructor deletes the folder.
 */
#include "HostRun.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

HostRun::HostRun (const std::vector<std::string>& args, int limitSeconds)
{
    char pattern[] = "/tmp/bridge-hostile-XXXXXX";
    dir = ::mkdtemp (pattern);

    std::vector<std::string> argv { BRIDGE_HOST_PATH, "--plugin", BRIDGE_VST3_BUNDLE, "--out", dir };
    argv.insert (argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back (a.data());
    pointers.push_back (nullptr);

    // The host needs no display: it opens no editor unless asked.
    pid_t pid = -1;
    if (::posix_spawn (&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0)
        return;

    // The process's own descriptor becomes readable when it ends.
    const auto fd = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
    pollfd ended { fd, POLLIN, 0 };
    endedInTime = fd >= 0 && ::poll (&ended, 1, limitSeconds * 1000) == 1;
    if (! endedInTime)
        ::kill (pid, SIGKILL);
    if (fd >= 0)
        ::close (fd);

    // Collected after a kill too, so no zombie process is left. A host ended by a signal has no
    // exit code and reports -1.
    int status = 0;
    ::waitpid (pid, &status, 0);
    exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    tracks = juce::JSON::parse (juce::File (dir).getChildFile ("host.json"));
}

HostRun::~HostRun()
{
    juce::File (dir).deleteRecursively();
}
