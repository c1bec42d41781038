#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "proto/Handshake.h"

/** An application side written for the kit's tests, apart from the reference
    peer and unlike it (a thread per connection, written top to bottom), that
    does what a Bridge relies on and nothing more: it announces itself in a
    discovery folder of its own, accepts on 127.0.0.1, answers a greeting with
    a challenge (version 0 when none is in common), closes after a wrong
    client proof, welcomes each bridge and switches its audio on, sends a
    keep-alive every second, reads whatever arrives, and ends sessions only
    with a Bye ("limit" past its limit, "protocol" on a protocol error). It
    never closes a connection for any other reason: after a malformed
    greeting, a greeting with no version in common or a bridge's Bye it waits
    for the bridge to close. Every wait is a 50 ms slice that ends when the
    application stops; the destructor stops and joins every thread. */
class MinimalApplication
{
public:
    struct Settings
    {
        int limit = 0;                            ///< bridges at once; the next gets Bye "limit"; 0: no limit
        std::optional<double> stopReadingAfterMs; ///< a faulty reader: stops reading this long after a session's first audio
        bool countsBridgesThatLeft = false;       ///< a faulty count: a bridge that left is never let go of
    };

    explicit MinimalApplication (Settings settings);
    ~MinimalApplication();

    MinimalApplication (const MinimalApplication&) = delete;
    MinimalApplication& operator= (const MinimalApplication&) = delete;

    /** Listening, with its discovery file written. */
    bool running() const noexcept { return listener >= 0 && ! folder.empty(); }

    /** The folder that holds its bridge.json, for --discovery-dir. */
    const std::string& discoveryFolder() const noexcept { return folder; }

    /** For the connection threads: the limit's bookkeeping and the secret. */
    bool admit();
    void release();
    const bridge::proto::Secret& secret() const noexcept { return key; }
    const Settings& settings() const noexcept { return chosen; }
    const std::atomic<bool>& stopping() const noexcept { return stop; }

private:
    struct Served
    {
        std::thread thread;
        std::atomic<bool> finished { false };
    };

    bool listen();
    bool announce();
    void acceptLoop();
    void joinFinished();

    Settings chosen;
    bridge::proto::Secret key {};
    int listener = -1;
    std::uint16_t port = 0;
    std::string folder;
    std::atomic<bool> stop { false };
    std::mutex countMutex;
    int bridges = 0;
    std::list<Served> served; ///< only the accepting thread touches the list
    std::thread acceptor;
};
