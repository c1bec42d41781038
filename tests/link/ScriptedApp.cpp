/*
 * Plays the application's side of the protocol for the tests. It listens on a loopback port,
 * writes a discovery file with that port and a secret into a temporary home, and then serves one
 * connection at a time. The usual order is announce, accept, handshake, then frames. Handshake
 * bytes and frames pass through the same reader, so whatever arrives early waits there for the
 * next call. Failures come back as false, an empty string or no value, and the test decides what
 * they mean.
 */
#include "ScriptedApp.h"

#include "net/DiscoveryLookup.h"
#include "proto/Hello.h"
#include "proto/JsonWriter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bridge::proto;

namespace
{
// Copies the value, since a later setenv may invalidate the pointer getenv returned. An unset
// variable stays distinct from an empty one.
std::optional<std::string> envOf (const char* name)
{
    if (const char* v = std::getenv (name))
        return std::string (v);
    return std::nullopt;
}

void restoreEnv (const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv (name, value->c_str(), 1);
    else
        unsetenv (name);
}
} // namespace

// HOME belongs to the whole process. A second instance saves the first one's home and puts it back
// when it goes, so instances must be destroyed in the reverse order of their construction.
ScriptedApp::ScriptedApp()
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/bridge-app-XXXXXX";
    home = mkdtemp (pattern);
    savedHome = envOf ("HOME");
    savedConfig = envOf ("XDG_CONFIG_HOME");
    setenv ("HOME", home.c_str(), 1);
    // By the XDG convention this variable takes precedence over HOME, so a value from the user's
    // session would lead out of the temporary home.
    unsetenv ("XDG_CONFIG_HOME");
#if defined(__APPLE__)
    discoveryFolder = home + "/Library/Application Support/Quorvane/Sonderine Bridge";
#else
    discoveryFolder = bridge::discoveryFolder();
#endif
    listenFresh();
}

ScriptedApp::~ScriptedApp()
{
    closeConnection();
    ::close (listener);
    restoreEnv ("HOME", savedHome);
    restoreEnv ("XDG_CONFIG_HOME", savedConfig);
    std::filesystem::remove_all (home);
}

// The port is left at 0, so the system picks a free one and getsockname tells which. Announce must
// run afterwards, because both the port and the secret are new.
void ScriptedApp::listenFresh()
{
    if (listener >= 0)
        ::close (listener);
    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address);
    listen (listener, 8);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    port = ntohs (address.sin_port);
    // Changes the secret with each call, so one read from an earlier discovery file no longer
    // fits. With port 40000, byte 2 grows by 34 + 40000, which is 98 modulo 256.
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<std::uint8_t> (secret[i] + 17 * i + port);
}

void ScriptedApp::announce (const std::string& version)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string secretHex;
    for (const auto b : secret)
    {
        // High half first: the byte 0x4f becomes "4f".
        secretHex += hex[b >> 4];
        secretHex += hex[b & 15];
    }
    std::filesystem::create_directories (discoveryFolder);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when this returns.
    std::ofstream (discoveryFile())
        << "{\"protocol\":[1,1],\"port\":" << port << ",\"secret\":\"" << secretHex << "\",\"pid\":" << getpid()
        << ",\"version\":\"" << version << "\"}";
}

// Until announce has run, the discovery file still names the old port and secret.
void ScriptedApp::restart()
{
    closeConnection();
    listenFresh();
    announce();
}

bool ScriptedApp::accept (int timeoutMs)
{
    // The previous connection stays open until a new one arrives: closing it
    // first would end the bridge's session from this side.
    pollfd entry { listener, POLLIN, 0 };
    if (poll (&entry, 1, timeoutMs) <= 0)
        return false;
    closeConnection();
    connection = ::accept (listener, nullptr, nullptr);
    // Drops what the previous connection left unread, which would otherwise be taken for the start
    // of this one.
    reader = FrameReader();
    return connection >= 0;
}

void ScriptedApp::closeConnection()
{
    if (connection >= 0)
        ::close (connection);
    // Marks the connection as gone, so that a second call does not close a descriptor number the
    // system may have given out again.
    connection = -1;
}

// Moves whatever one read delivers into the reader. No connection, a timeout, a close and an error
// all give false.
bool ScriptedApp::fill (int timeoutMs)
{
    pollfd entry { connection, POLLIN, 0 };
    if (connection < 0 || poll (&entry, 1, timeoutMs) <= 0)
        return false;
    std::uint8_t buffer[65536];
    const auto n = ::recv (connection, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    reader.push (buffer, static_cast<std::size_t> (n));
    return true;
}

// The timeout applies to each wait, not to the whole read. Bytes beyond the wanted size stay in
// the reader, and after a failure so do those that did arrive.
bool ScriptedApp::readExactly (void* into, std::size_t size, int timeoutMs)
{
    while (reader.unread() < size)
        if (! fill (timeoutMs))
            return false;
    std::copy (reader.peek(), reader.peek() + size, static_cast<std::uint8_t*> (into));
    reader.consume (size);
    return true;
}

// The greeting is kept because both sides' proofs are computed over it, so this must come before
// challenge and readClientProof.
bool ScriptedApp::readGreeting (int timeoutMs)
{
    return readExactly (greeting.data(), greeting.size(), timeoutMs);
}

// The version numbers are stored at 4, 6 and 8, and 10 and 11 stay zero. Bytes 12 to 43 get a
// fixed pattern, i * 7 modulo 256: 84 at 12 and 45 at 43. The same arguments therefore give the
// same challenge within a connection.
std::vector<std::uint8_t> ScriptedApp::challenge (std::uint16_t chosen, std::uint16_t lowest, std::uint16_t highest, bool spoilProof) const
{
    std::vector<std::uint8_t> c (challengeSize);
    std::copy (handshakeMagic.begin(), handshakeMagic.end(), c.begin());
    le::store (c.data() + 4, chosen);
    le::store (c.data() + 6, lowest);
    le::store (c.data() + 8, highest);
    for (std::size_t i = 12; i < 44; ++i)
        c[i] = static_cast<std::uint8_t> (i * 7);
    // Computed last, because it covers the fields written above.
    auto serverProof = proof (Side::Server, secret, greeting, c.data());
    // One flipped bit is enough to make the proof wrong while its length stays right.
    if (spoilProof)
        serverProof[0] ^= 1;
    std::copy (serverProof.begin(), serverProof.end(), c.begin() + provenChallengeSize);
    return c;
}

bool ScriptedApp::readClientProof (const std::vector<std::uint8_t>& challengeBytes, int timeoutMs)
{
    Digest received {};
    if (! readExactly (received.data(), received.size(), timeoutMs))
        return false;
    return received == proof (Side::Client, secret, greeting, challengeBytes.data());
}

// Returns the payload of the Hello, or an empty string if any step fails. The first frame after
// the proof has to be the Hello; another type counts as a failure.
std::string ScriptedApp::handshake()
{
    if (! readGreeting())
        return {};
    const auto c = challenge();
    send (c);
    if (! readClientProof (c))
        return {};
    std::uint16_t type = 0;
    std::string hello;
    if (! nextFrame (type, hello) || type != 1)
        return {};
    return hello;
}

void ScriptedApp::send (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0 && connection >= 0)
    {
        // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error, where SIGPIPE would end the test process.
        const auto n = ::send (connection, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes += n;
        size -= static_cast<std::size_t> (n);
    }
}

void ScriptedApp::sendFrame (std::uint16_t type, const std::string& payload)
{
    Bytes out;
    appendFrame (out, type, payload.data(), payload.size());
    send (out.data(), out.size());
}

// The id and the reason are put in as they are, so they must not contain anything JSON would need
// escaped.
void ScriptedApp::sendWelcome (bool accept, const std::string& id, const std::optional<std::string>& reason)
{
    std::string json = std::string ("{\"accept\":") + (accept ? "true" : "false") + ",\"app\":\"Sonderine\",\"version\":\"2.1\"";
    if (reason)
        json += ",\"reason\":\"" + *reason + "\"";
    json += ",\"id\":\"" + id + "\"}";
    sendFrame (2, json);
}

bool ScriptedApp::nextFrame (std::uint16_t& type, std::string& payload, int timeoutMs, bool skipKeepAlives)
{
    Bytes bytes;
    for (;;)
    {
        const auto result = reader.next (type, bytes);
        if (result == FrameReader::Result::Frame)
        {
            // Looks for another frame already in the reader before it waits on the socket again.
            if (skipKeepAlives && type == 6)
                continue;
            payload.assign (bytes.begin(), bytes.end());
            return true;
        }
        // A frame that is too long cannot be read past, so it ends the search at once; otherwise
        // the reader only needs more bytes.
        if (result == FrameReader::Result::TooLong || ! fill (timeoutMs))
            return false;
    }
}

// Frames of other types are read and thrown away, so waits must follow the order in which the
// frames arrive. Each frame starts the timeout anew.
std::optional<std::string> ScriptedApp::waitFor (std::uint16_t wanted, int timeoutMs)
{
    std::uint16_t type = 0;
    std::string payload;
    while (nextFrame (type, payload, timeoutMs))
        if (type == wanted)
            return payload;
    return std::nullopt;
}

// Reads the socket directly and discards the data, so only the count remains. The timeout starts
// anew with each read, and a reset counts as a close.
bool ScriptedApp::closedWithin (int timeoutMs, std::size_t* bytesBeforeClose)
{
    std::size_t total = 0;
    std::uint8_t buffer[65536];
    pollfd entry { connection, POLLIN, 0 };
    for (;;)
    {
        if (poll (&entry, 1, timeoutMs) <= 0)
            return false;
        const auto n = ::recv (connection, buffer, sizeof buffer, 0);
        if (n <= 0)
        {
            // Bytes an earlier read left in the reader were not asked for by the test either, so
            // they are added.
            if (bytesBeforeClose != nullptr)
                *bytesBeforeClose = total + reader.unread();
            return true;
        }
        total += static_cast<std::size_t> (n);
    }
}

// Needs an accepted connection. With little room here, the other side's writes back up soon after
// the test stops reading.
void ScriptedApp::shrinkReceiveBuffer()
{
    const int size = 4096;
    setsockopt (connection, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}
