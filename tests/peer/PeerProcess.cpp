#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PeerProcess::PeerProcess (std::vector<std::string> extraArgs)
{
    char pattern[] = "/tmp/bridge-peer-XXXXXX";
    dir = mkdtemp (pattern);

    std::vector<std::string> args { SONDERINE_PEER_PATH, "--discovery-dir", dir + "/discovery", "--out", dir, "--quiet" };
    args.insert (args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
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
    std::string line;
    char c = 0;
    pollfd entry { stdoutFd, POLLIN, 0 };
    while (line.find ('\n') == std::string::npos && poll (&entry, 1, 10000) > 0 && ::read (stdoutFd, &c, 1) == 1)
        line += c;
    output = line;
    const auto colon = line.rfind (':');
    if (colon != std::string::npos)
        listenPort = static_cast<std::uint16_t> (std::stoi (line.substr (colon + 1)));

    record = bridge::parseDiscovery (readFile ("discovery/bridge.json"));
}

PeerProcess::~PeerProcess()
{
    stop();
    std::filesystem::remove_all (dir);
}

std::string PeerProcess::stop()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read (stdoutFd, buffer, sizeof buffer)) > 0)
            output.append (buffer, static_cast<std::size_t> (n));
        waitpid (pid, nullptr, 0);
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
