#pragma once

#include "link/Discovery.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** The reference peer run as a real process in a temporary folder: its
    discovery file, WAV files, event log and summary land there. */
class PeerProcess
{
public:
    explicit PeerProcess (std::vector<std::string> extraArgs = {});
    ~PeerProcess();

    bool running() const noexcept { return pid > 0; }
    std::uint16_t port() const noexcept { return listenPort; }
    const bridge::proto::Discovery& discovery() const { return *record; }
    const std::string& folder() const noexcept { return dir; }

    /** Asks the peer to quit and waits for it; returns its stdout. */
    std::string stop();

    std::string readFile (const std::string& name) const;

private:
    std::string dir;
    pid_t pid = -1;
    int stdoutFd = -1;
    std::uint16_t listenPort = 0;
    std::optional<bridge::proto::Discovery> record;
    std::string output;
};
