/*
 * Checks the non-blocking loopback socket and its connect step against real listeners in this
 * process. The data tests share a connected pair: the socket under test on one side, a plain
 * descriptor on the other. In recv, 0 means nothing is waiting and -1 means the connection ended;
 * wait returns -1 without a descriptor.
 */
#include "net/Socket.h"

#include "LoopbackSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace bridge;

namespace
{
using Listener = testing_support::LoopbackListener;

struct Connected
{
    // Connecting before accepting works on one thread because the kernel completes the connection
    // in the listener's queue.
    Connected()
    {
        EXPECT_TRUE (connectLoopback (socket, mutex, listener.port, stopping, Clock::steady()));
        peer = listener.accept();
        EXPECT_GE (peer, 0);
    }

    // A test that closes `peer` itself sets it to -1, since a second close could hit a descriptor
    // number already reused.
    ~Connected()
    {
        closeSocket (socket, mutex);
        if (peer >= 0)
            ::close (peer);
    }

    Listener listener;
    Socket socket;
    std::mutex mutex;
    std::atomic<bool> stopping { false };
    int peer = -1;
};
} // namespace

TEST (Socket, RecvReportsNothingWaitingDataAndClose)
{
    Connected c;
    char buffer[16];
    EXPECT_EQ (c.socket.recv (buffer, sizeof buffer), 0); // empty, non-blocking

    ASSERT_EQ (::send (c.peer, "abc", 3, 0), 3);
    EXPECT_EQ (c.socket.wait (false, 5000) & 1, 1);
    EXPECT_EQ (c.socket.recv (buffer, sizeof buffer), 3);

    ::close (c.peer);
    c.peer = -1;
    EXPECT_EQ (c.socket.wait (false, 5000) & 1, 1);
    EXPECT_EQ (c.socket.recv (buffer, sizeof buffer), -1);
}

TEST (Socket, SendToAClosedPeerFailsWithoutSignal)
{
    Connected c;
    ::close (c.peer);
    c.peer = -1;

    // The first sends may still be accepted; once the peer's reset arrives
    // they fail. A SIGPIPE would kill this process instead.
    const std::vector<char> block (65536, 'x');
    std::int64_t result = 0;
    for (int i = 0; i < 1000 && result >= 0; ++i)
    {
        result = c.socket.send (block.data(), block.size());
        // A result of 0 means nothing was taken, so this waits up to 20 ms for room before the
        // next try.
        if (result == 0)
            c.socket.wait (true, 20);
    }
    EXPECT_EQ (result, -1);
}

TEST (Socket, WaitWithoutDescriptorAndShutdownWakesAReader)
{
    Socket none;
    EXPECT_EQ (none.wait (false, 0), -1);
    none.shutdown (SHUT_RDWR); // nothing to do, no crash

    Connected c;
    std::thread other ([&] {
        const std::lock_guard<std::mutex> lock (c.mutex);
        c.socket.shutdown (SHUT_RD);
    });
    other.join();
    // A socket shut for reading counts as readable, and recv then reports the end as it does for a
    // close.
    EXPECT_EQ (c.socket.wait (false, 5000) & 1, 1);
    char buffer[4];
    EXPECT_EQ (c.socket.recv (buffer, sizeof buffer), -1);
}

TEST (Socket, ConnectRefusedFailsAndLeavesNoDescriptor)
{
    std::uint16_t port = 0;
    {
        Listener closed;
        // The port outlives its listener, so nothing listens there when the connect is made.
        port = closed.port;
    }
    Socket socket;
    std::mutex mutex;
    std::atomic<bool> stopping { false };
    EXPECT_EQ (connectToLoopback (socket, mutex, port, stopping, Clock::steady()), ConnectResult::Refused);
    EXPECT_EQ (socket.descriptor(), -1);
}

TEST (Socket, ConnectThatNeverCompletesIsGivenUp)
{
    // A listener whose queue is full and is never accepted drops further
    // connection requests, so those connects stay in progress.
    Listener listener (0);
    // These connections must stay open until the connect has given up, as they keep the queue
    // full.
    const auto fillers = testing_support::fillAcceptQueue (listener.port);

    const ScaledClock fast (20.0); // the 2 s limit passes in about 100 ms
    Socket socket;
    std::mutex mutex;
    std::atomic<bool> stopping { false };
    EXPECT_EQ (connectToLoopback (socket, mutex, listener.port, stopping, fast), ConnectResult::NoAnswer);
    EXPECT_EQ (socket.descriptor(), -1);

    for (const int fd : fillers)
        ::close (fd);
}
