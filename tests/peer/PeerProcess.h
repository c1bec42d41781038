#pragma once

#include "net/DiscoveryLookup.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** How a test starts the peer. */
struct PeerLaunch
{
    std::vector<std::string> args;
    bool live = false;       ///< print the live lines (otherwise --quiet: only the summary)
    int descriptorLimit = 0; ///< the peer's limit of open descriptors; 0 keeps the test's own
    std::function<void (const std::string& folder)> prepare; ///< runs in the empty folder before the peer starts
};

/** The reference peer run as a real process in a temporary folder: its
    discovery file, WAV files, event log and summary land there, and what it
    writes to stderr in `peer.stderr`. */
class PeerProcess
{
public:
    explicit PeerProcess (std::vector<std::string> extraArgs = {});
    explicit PeerProcess (const PeerLaunch& launch);
    ~PeerProcess();

    bool running() const noexcept { return pid > 0 && listenPort != 0; }
    pid_t processId() const noexcept { return pid; }
    std::uint16_t port() const noexcept { return listenPort; }
    const bridge::proto::Discovery& discovery() const { return *record; }
    const std::string& folder() const noexcept { return dir; }

    /** Reads the peer's stdout until `text` appears; false after `timeoutMs`. */
    bool waitForOutput (const std::string& text, int timeoutMs = 10000);

    /** Asks the peer to quit and waits for it; returns its stdout. */
    std::string stop();

    /** The exit status once stopped (-1 when it did not exit normally). */
    int exitStatus() const noexcept { return status; }

    std::string readFile (const std::string& name) const;

private:
    std::string dir;
    pid_t pid = -1;
    int stdoutFd = -1;
    std::uint16_t listenPort = 0;
    std::optional<bridge::proto::Discovery> record;
    std::string output;
    int status = -1;
};
