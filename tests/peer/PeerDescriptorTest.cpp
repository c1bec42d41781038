// A local client must not be able to run the peer out of descriptors: with a
// low limit, connections that end are given back, a failing accept does not
// spin, and a proper bridge is still answered afterwards.
#if defined(__linux__)

#include "LoopbackConnect.h"
#include "PeerProcess.h"
#include "ProcessProbe.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include "LoopbackSocket.h"
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace bridge::proto;

namespace
{
constexpr int descriptorLimit = 64;
constexpr int connectTimeoutMs = 2000;

/** The peer's share of one core over two seconds in which nobody talks to it. */
double idleCoreShare (pid_t pid)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = cpuSeconds (pid);
    std::this_thread::sleep_for (std::chrono::seconds (2)); // the measuring window
    const auto cpu = cpuSeconds (pid) - cpuStart;
    return cpu / std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
}

/** Opens `count` connections, in turn, and keeps them open saying nothing;
    with `sendJunkAndClose` each sends 64 bytes that are no greeting and
    closes at once instead. Stops at the first connection the peer no longer
    takes. Returns the sockets kept open. */
std::vector<int> connectMany (std::uint16_t port, int count, bool sendJunkAndClose)
{
    std::vector<int> open;
    const std::string junk (64, 'x');
    for (int i = 0; i < count; ++i)
    {
        const int fd = connectWithin (port, connectTimeoutMs);
        if (fd < 0)
            break;
        if (! sendJunkAndClose)
        {
            open.push_back (fd);
            continue;
        }
        [[maybe_unused]] const auto sent = ::send (fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        ::close (fd);
    }
    return open;
}

/** Waits up to ten seconds for the peer to hold at most `limit` descriptors. */
std::size_t descriptorsSettle (pid_t pid, std::size_t limit)
{
    auto count = openDescriptors (pid);
    for (int i = 0; i < 200 && count > limit; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        count = openDescriptors (pid);
    }
    return count;
}

/** Whether a proper bridge still gets through the handshake to its Welcome. */
bool answersABridge (const PeerProcess& peer)
{
    TestClient client (peer.port());
    if (! client.connected() || client.handshake (peer.discovery().secret) != ChallengeResult::Agreed)
        return false;
    client.sendHello ("after them");
    std::uint16_t type = 0;
    Bytes payload;
    return client.nextFrame (type, payload) && type == static_cast<std::uint16_t> (FrameType::Welcome);
}

/** Whether a bridge arriving now is accepted and its greeting answered with
    a challenge within `limitMs`, all told: what the application owes a
    bridge however busy it is. */
bool challengedWithin (std::uint16_t port, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    const auto msLeft = [&] {
        return static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count());
    };
    const int fd = connectWithin (port, limitMs);
    if (fd < 0)
        return false;

    Nonce nonce {};
    const auto greeting = makeGreeting (nonce);
    bool answered = ::send (fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (greeting.size());
    std::size_t received = 0;
    std::uint8_t challenge[challengeSize];
    while (answered && received < challengeSize)
    {
        pollfd entry { fd, POLLIN, 0 };
        const auto left = msLeft();
        const auto n = left > 0 && ::poll (&entry, 1, left) == 1 ? ::recv (fd, challenge + received, challengeSize - received, 0) : -1;
        answered = n > 0;
        received += answered ? static_cast<std::size_t> (n) : 0;
    }
    ::close (fd);
    return answered;
}

/** A burst of `count` clients whose connects all leave at once. */
std::vector<pollfd> startJunkBurst (std::uint16_t port, int count)
{
    const auto address = testing_support::loopbackAddress (port);
    std::vector<pollfd> connecting;
    for (int i = 0; i < count; ++i)
    {
        const int fd = testing_support::nonBlockingSocket();
        if (fd < 0)
            continue;
        ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address);
        connecting.push_back ({ fd, POLLOUT, 0 });
    }
    return connecting;
}

/** Each client of the burst sends 64 bytes that are no greeting and closes
    as soon as it is connected; those not connected within `limitMs` are
    closed unused. */
void finishJunkBurst (std::vector<pollfd> connecting, int limitMs)
{
    const std::string junk (64, 'x');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! connecting.empty() && std::chrono::steady_clock::now() < deadline)
    {
        if (::poll (connecting.data(), connecting.size(), 10) <= 0)
            continue;
        std::erase_if (connecting, [&] (const pollfd& entry) {
            if (entry.revents == 0)
                return false;
            [[maybe_unused]] const auto sent = ::send (entry.fd, junk.data(), junk.size(), MSG_NOSIGNAL);
            ::close (entry.fd);
            return true;
        });
    }
    for (const auto& entry : connecting)
        ::close (entry.fd);
}

struct Exhaustion
{
    const char* what;
    int clients;
    bool sendJunkAndClose;
};
} // namespace

TEST (PeerDescriptors, ConnectionsThatEndAreReleasedAndAFullTableDoesNotSpin)
{
    const Exhaustion cases[] = {
        { "300 clients that send junk and close", 300, true },
        { "100 clients that stay connected and say nothing", 100, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PeerLaunch launch;
        launch.descriptorLimit = descriptorLimit;
        PeerProcess peer (launch);
        ASSERT_TRUE (peer.running());
        const auto pid = peer.processId();
        const auto atStart = openDescriptors (pid);

        const auto held = connectMany (peer.port(), c.clients, c.sendJunkAndClose);
        const auto share = idleCoreShare (pid);
        EXPECT_LT (share, 0.5) << "the peer used " << 100.0 * share << " % of a core while idle";
        for (const int fd : held)
            ::close (fd);

        EXPECT_TRUE (answersABridge (peer));

        const auto settled = descriptorsSettle (pid, atStart + 2);
        EXPECT_LE (settled, atStart + 2) << "descriptors at start: " << atStart;
    }
}

// However full the peer's table was a moment ago, a bridge that comes right
// after a burst of junk clients is answered within the 2 s it waits: the
// listener's rest after a failed accept must not keep the accept queue full
// for longer. The burst is several times what an accept queue of 128 holds,
// so the clients it drops all try again a second later, with the bridge.
TEST (PeerDescriptors, ABridgeAfterABurstOfJunkIsAnsweredWithinTwoSeconds)
{
    PeerLaunch launch;
    launch.descriptorLimit = descriptorLimit;
    PeerProcess peer (launch);
    ASSERT_TRUE (peer.running());

    constexpr int rounds = 5;
    int answered = 0;
    for (int round = 1; round <= rounds; ++round)
    {
        std::thread burst (finishJunkBurst, startJunkBurst (peer.port(), 600), 5000);
        const bool ok = challengedWithin (peer.port(), 2000);
        burst.join();
        EXPECT_TRUE (ok) << "round " << round;
        answered += ok ? 1 : 0;
    }
    EXPECT_EQ (answered, rounds);
}

#endif
