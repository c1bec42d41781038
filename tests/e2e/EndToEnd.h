#pragma once

#include "Report.h"

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** A child process with its standard output in a file. Stopped by its pid only. */
class ChildProcess
{
public:
    ChildProcess (std::vector<std::string> args, const std::string& outputFile);
    ~ChildProcess();

    bool started() const noexcept { return pid > 0; }
    /** Waits for the exit; its status, or -1. */
    int wait();

    /** Times the process, with all its threads, waited for a resource (a
        sleep, a lock, a socket), once wait() has collected it. */
    long voluntarySwitches() const noexcept { return waits; }
    /** SIGTERM, then wait. */
    int terminate();

private:
    pid_t pid = -1;
    long waits = 0;
};

/** One end-to-end run: the reference peer and the headless host with the
    built plug-in, in a temporary folder with its own discovery folder. */
class EndToEnd
{
public:
    EndToEnd();
    ~EndToEnd();

    void startPeer (std::vector<std::string> extraArgs = {});
    void stopPeer();
    /** Runs the host to its end; its exit status. */
    int runHost (std::vector<std::string> args);

    /** Starts the host and returns at once; waitHost() collects it. */
    void startHost (std::vector<std::string> args);
    int waitHost();

    /** The last host's voluntary context switches, all threads together. */
    long hostVoluntarySwitches() const noexcept { return host != nullptr ? host->voluntarySwitches() : 0; }

    /** Stops the peer and starts another in a folder of its own (a new
        port, pid and secret): the application restarting. */
    void restartPeer (const std::string& newPeerDir);

    std::vector<report::TrackReport> report() const;

    /** The peer's event log, one JSON object a line. */
    std::vector<juce::var> events() const;
    juce::var peerSummary() const;
    juce::var hostSummary() const;
    std::string peerOutput() const;

    std::string dir;
    std::string peerDir;
    std::string hostDir;

private:
    std::unique_ptr<ChildProcess> peer;
    std::unique_ptr<ChildProcess> host;
    std::string savedConfig;
    bool hadConfig = false;
};
