#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The command line: the peer itself, or a shell that lowers the descriptor
    limit first and then becomes the peer (same process id). */
std::vector<std::string> commandLine (const PeerLaunch& launch, const std::string& dir)
{
    std::vector<std::string> args;
    if (launch.descriptorLimit > 0)
        args = { "/bin/sh", "-c", "ulimit -n \"$0\" && exec \"$@\"", std::to_string (launch.descriptorLimit) };
    args.insert (args.end(), { SONDERINE_PEER_PATH, "--discovery-dir", dir + "/discovery", "--out", dir });
    if (! launch.live)
        args.push_back ("--quiet");
    args.insert (args.end(), launch.args.begin(), launch.args.end());
    return args;
}

PeerLaunch withArgs (std::vector<std::string> args)
{
    PeerLaunch launch;
    launch.args = std::move (args);
    return launch;
}
} // namespace

PeerProcess::PeerProcess (std::vector<std::string> extraArgs)
    : PeerProcess (withArgs (std::move (extraArgs)))
{
}

PeerProcess::PeerProcess (const PeerLaunch& launch)
{
    char pattern[] = "/tmp/bridge-peer-XXXXXX";
    dir = mkdtemp (pattern);
    if (launch.prepare)
        launch.prepare (dir);

    auto args = commandLine (launch, dir);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return;
    const auto stderrPath = dir + "/peer.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose (&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeFds[1]);
    stdoutFd = pipeFds[0];
    if (! spawned)
    {
        pid = -1;
        return;
    }

    // The first line names the port; the discovery file is written before it.
    if (! waitForOutput ("\n"))
        return;
    const auto firstLine = output.substr (0, output.find ('\n'));
    const auto colon = firstLine.rfind (':');
    if (colon != std::string::npos)
        listenPort = static_cast<std::uint16_t> (std::stoi (firstLine.substr (colon + 1)));

    record = bridge::parseDiscovery (readFile ("discovery/bridge.json"));
}

PeerProcess::~PeerProcess()
{
    stop();
    std::filesystem::remove_all (dir);
}

bool PeerProcess::waitForOutput (const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    pollfd entry { stdoutFd, POLLIN, 0 };
    char buffer[4096];
    while (output.find (text) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || poll (&entry, 1, static_cast<int> (left)) <= 0)
            return false;
        const auto n = ::read (stdoutFd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output.append (buffer, static_cast<std::size_t> (n));
    }
    return true;
}

std::string PeerProcess::stop()
{
    if (pid > 0)
    {
        // Read until the peer closes its output. The signal is sent again
        // while it has not: a sanitizer's runtime has been seen to hold a
        // signal back for good from a peer polling its sockets. A peer that
        // outlives a minute of that is killed, and its status is not 0.
        kill (pid, SIGTERM);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        pollfd entry { stdoutFd, POLLIN, 0 };
        char buffer[4096];
        for (;;)
        {
            const int ready = poll (&entry, 1, 500);
            if (ready == 0 || (ready < 0 && errno == EINTR))
            {
                kill (pid, std::chrono::steady_clock::now() < giveUp ? SIGTERM : SIGKILL);
                continue;
            }
            const auto n = ::read (stdoutFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append (buffer, static_cast<std::size_t> (n));
        }
        int waitStatus = 0;
        waitpid (pid, &waitStatus, 0);
        status = WIFEXITED (waitStatus) ? WEXITSTATUS (waitStatus) : -1;
        pid = -1;
        ::close (stdoutFd);
    }
    return output;
}

std::string PeerProcess::readFile (const std::string& name) const
{
    std::ifstream file (dir + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
