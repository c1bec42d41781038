#pragma once

#include "net/Clock.h"
#include "net/DiscoveryLookup.h"
#include "proto/Frame.h"
#include "proto/Handshake.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The application's side of the protocol, played step by step from a test:
    a listener on 127.0.0.1, one accepted connection at a time, blocking calls
    with time limits. It announces itself in a discovery file under a
    temporary home that HOME and XDG_CONFIG_HOME point at. */
class ScriptedApp
{
public:
    ScriptedApp();
    ~ScriptedApp();

    /** Writes bridge.json for this listener (the pid is this process). */
    void announce (const std::string& version = "2.1");

    /** Another application instance: a new listener, port and secret. */
    void restart();

    /** Waits for the next connection, then closes the previous one; false after `timeoutMs`. */
    bool accept (int timeoutMs = 10000);
    void closeConnection();

    /** Reads the 40-byte greeting. */
    bool readGreeting (int timeoutMs = 5000);

    /** The 76-byte challenge for the greeting read, as the caller shapes it. */
    std::vector<std::uint8_t> challenge (std::uint16_t chosen = 1, std::uint16_t lowest = 1, std::uint16_t highest = 1,
                                         bool spoilProof = false) const;

    /** Reads and checks the client proof for `challengeBytes`. */
    bool readClientProof (const std::vector<std::uint8_t>& challengeBytes, int timeoutMs = 5000);

    /** Greeting, challenge, proof and the Hello's JSON; empty on failure. */
    std::string handshake();

    void send (const void* data, std::size_t size);
    void send (const std::vector<std::uint8_t>& bytes) { send (bytes.data(), bytes.size()); }
    void sendFrame (std::uint16_t type, const std::string& payload);
    void sendWelcome (bool accept, const std::string& id = "0123456789abcdef0123456789abcdef",
                      const std::optional<std::string>& reason = {});

    /** The next frame, skipping keep-alives unless asked; false on close or time-out. */
    bool nextFrame (std::uint16_t& type, std::string& payload, int timeoutMs = 5000, bool skipKeepAlives = true);

    /** Waits for a frame of `type`, skipping others; its payload or nothing. */
    std::optional<std::string> waitFor (std::uint16_t type, int timeoutMs = 5000);

    /** Whether the connection closed (all further bytes read) within `timeoutMs`. */
    bool closedWithin (int timeoutMs, std::size_t* bytesBeforeClose = nullptr);

    /** The connection's descriptor, -1 without one. */
    int descriptor() const noexcept { return connection; }

    /** Shrinks the receive buffer so a sender fills it quickly. */
    void shrinkReceiveBuffer();

    std::uint16_t port = 0;
    bridge::proto::Secret secret {};
    std::string home;

    /** Where the application announces itself, under the temporary home: the
        folder a Link is given. On macOS the user's folder comes from the
        password database, which a test cannot point elsewhere. */
    std::string discoveryFolder;

    /** The discovery file in that folder. */
    std::string discoveryFile() const { return bridge::discoveryFilePath (discoveryFolder); }
    bridge::proto::Greeting greeting {};

private:
    bool readExactly (void* into, std::size_t size, int timeoutMs);
    bool fill (int timeoutMs);
    void listenFresh();

    int listener = -1;
    int connection = -1;
    bridge::proto::FrameReader reader;
    std::optional<std::string> savedHome, savedConfig;
};
