/*
 * Starts the test peer and the plug-in host as child processes and gives a test what they left
 * behind. Each run makes a temporary folder holding a peer folder, a host folder and a private
 * configuration folder, which the children find through XDG_CONFIG_HOME. The children write their
 * logs and results there, and the readers at the end parse those files afterwards, so a test stops
 * or waits for both children before it reads. A child's pid doubles as its state: above zero it is
 * still to be collected, otherwise there is nothing left to wait for or signal.
 */
#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess (std::vector<std::string> args, const std::string& outputFile)
{
    std::vector<char*> argv;
    // The pointers borrow the strings' own buffers, so args must stay unchanged until posix_spawn
    // has returned.
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child carries these actions out in the order they were added: standard output must be
    // the file before standard error is made a copy of it. Both then share one file offset and do
    // not overwrite each other.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    // The child gets the environment as it is at this moment, including the XDG_CONFIG_HOME that
    // EndToEnd sets. A failed spawn leaves pid at -1, which makes wait() and terminate() return -1
    // at once.
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

ChildProcess::~ChildProcess()
{
    terminate();
}

int ChildProcess::wait()
{
    // This guard matters because wait4 takes -1 to mean any child, and would collect one that
    // belongs to another object.
    if (pid <= 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4 (pid, &status, 0, &usage) == pid)
        waits = usage.ru_nvcsw;
    // Once collected, the number may be given to an unrelated process, so it is forgotten before
    // the destructor calls terminate().
    pid = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

int ChildProcess::terminate()
{
    // The signal is sent again every half second while the child lives: a
    // sanitizer's runtime has been seen to hold a signal back for good from
    // a peer polling its sockets. A child that outlives a minute of that is
    // killed, and its status is not 0.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (pid > 0)
    {
        kill (pid, std::chrono::steady_clock::now() < giveUp ? SIGTERM : SIGKILL);
        for (int step = 0; step < 50; ++step)
        {
            int status = 0;
            rusage usage {};
            // WNOHANG makes this return 0 while the child runs, which passes both checks below and
            // sleeps. Fifty sleeps of 10 ms make the half second between signals.
            const auto ended = wait4 (pid, &status, WNOHANG, &usage);
            if (ended == pid)
            {
                waits = usage.ru_nvcsw;
                pid = -1;
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
            if (ended < 0)
            {
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
    return -1;
}

EndToEnd::EndToEnd()
{
    char pattern[] = "/tmp/bridge-e2e-XXXXXX";
    dir = mkdtemp (pattern);
    peerDir = dir + "/peer";
    hostDir = dir + "/host";
    std::filesystem::create_directories (peerDir);
    std::filesystem::create_directories (hostDir);

    if (const char* config = std::getenv ("XDG_CONFIG_HOME"))
    {
        // Kept apart from the saved text so that a variable that was set but empty is restored as
        // empty, not removed.
        hadConfig = true;
        savedConfig = config;
    }
    setenv ("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
}

EndToEnd::~EndToEnd()
{
    // Both children must be gone before the folder is removed, or they could still be writing into
    // it.
    host.reset();
    peer.reset();
    if (hadConfig)
        setenv ("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
    if (! ::testing::Test::HasFailure())
        std::filesystem::remove_all (dir);
    else
        std::printf ("  kept %s for inspection\n", dir.c_str());
}

void EndToEnd::startPeer (std::vector<std::string> extraArgs)
{
    std::vector<std::string> args { SONDERINE_PEER_PATH, "--out", peerDir, "--quiet" };
    args.insert (args.end(), extraArgs.begin(), extraArgs.end());
    peer = std::make_unique<ChildProcess> (args, dir + "/peer.out");

    // The peer announces itself before it prints its first line.
    const auto file = dir + "/config/Quorvane/Sonderine Bridge/bridge.json";
    // Polls for up to 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && ! std::filesystem::exists (file); ++i)
        usleep (10000);
    ASSERT_TRUE (std::filesystem::exists (file));
}

void EndToEnd::stopPeer()
{
    if (peer != nullptr)
        peer->terminate();
}

int EndToEnd::runHost (std::vector<std::string> args)
{
    startHost (std::move (args));
    return waitHost();
}

void EndToEnd::startHost (std::vector<std::string> args)
{
    std::vector<std::string> full { BRIDGE_HOST_PATH, "--plugin", BRIDGE_VST3_BUNDLE, "--out", hostDir };
    full.insert (full.end(), args.begin(), args.end());
    host = std::make_unique<ChildProcess> (full, dir + "/host.out");
}

int EndToEnd::waitHost()
{
    return host != nullptr ? host->wait() : -1;
}

void EndToEnd::restartPeer (const std::string& newPeerDir)
{
    // The old peer is stopped before peerDir changes, since startPeer() passes the new value as
    // --out. From here on the readers see only the new peer's folder, and the arguments given to
    // the first peer are not repeated.
    stopPeer();
    peerDir = newPeerDir;
    std::filesystem::create_directories (peerDir);
    startPeer();
}

std::vector<report::TrackReport> EndToEnd::report() const
{
    std::string error;
    auto tracks = report::buildReport (hostDir, peerDir, error);
    EXPECT_TRUE (error.empty()) << error;
    if (::testing::Test::HasFailure() || tracks.empty())
        std::printf ("%s", report::formatTable (tracks).c_str());
    return tracks;
}

std::vector<juce::var> EndToEnd::events() const
{
    std::vector<juce::var> lines;
    std::ifstream file (peerDir + "/events.jsonl");
    std::string line;
    while (std::getline (file, line))
        lines.push_back (juce::JSON::parse (juce::String (line)));
    return lines;
}

juce::var EndToEnd::peerSummary() const
{
    return juce::JSON::parse (juce::File (peerDir + "/summary.json"));
}

juce::var EndToEnd::hostSummary() const
{
    return juce::JSON::parse (juce::File (hostDir + "/host.json"));
}

std::string EndToEnd::peerOutput() const
{
    std::ifstream file (dir + "/peer.out");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
