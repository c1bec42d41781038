// What one block's send costs the sending thread over loopback TCP, the
// session thread's main cost while many instances stream. On loopback the
// kernel delivers the bytes to the reader inside the send, so the figure
// includes the receiving end's TCP work; it depends on the machine far more
// than on this code. Floor: a copy of the same bytes.
#include "FloorTimer.h"
#include "net/Clock.h"
#include "net/Socket.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace bridge;

namespace
{
/** About one audio frame of a 128-frame stereo block: header and samples. */
constexpr std::size_t blockBytes = 1100;

/** `count` connections on 127.0.0.1, their far ends drained by a reader
    thread that waits in poll, as a single-threaded application would. */
class LoopbackFan
{
public:
    explicit LoopbackFan (int count) : senders (static_cast<std::size_t> (count))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0
            || ::listen (listener, count) != 0 || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;

        const std::atomic<bool> stopping { false };
        for (auto& sender : senders)
        {
            if (! connectLoopback (sender, mutex, ntohs (address.sin_port), stopping, Clock::steady()))
                return;
            const int accepted = ::accept (listener, nullptr, nullptr);
            if (accepted < 0)
                return;
            readers.push_back ({ accepted, POLLIN, 0 });
        }
        reader = std::thread ([this] { drain(); });
    }

    ~LoopbackFan()
    {
        stop.store (true);
        if (reader.joinable())
            reader.join();
        for (auto& sender : senders)
            closeSocket (sender, mutex);
        for (const auto& end : readers)
            ::close (end.fd);
        if (listener >= 0)
            ::close (listener);
    }

    bool ready() const { return reader.joinable(); }

    /** Sends `bytes` on connection `index`; false if the send fell short. */
    bool sendTo (std::size_t index, const std::vector<std::uint8_t>& bytes)
    {
        return senders[index].send (bytes.data(), bytes.size()) == static_cast<std::int64_t> (bytes.size());
    }

private:
    void drain()
    {
        std::array<std::uint8_t, 1 << 16> buffer {};
        while (! stop.load (std::memory_order_relaxed))
        {
            if (::poll (readers.data(), readers.size(), 20) <= 0)
                continue;
            for (const auto& end : readers)
                if ((end.revents & POLLIN) != 0)
                    (void) ::recv (end.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        }
    }

    std::vector<Socket> senders;
    std::vector<pollfd> readers;
    std::mutex mutex;
    int listener = -1;
    std::atomic<bool> stop { false };
    std::thread reader;
};

/** One iteration sends a block on each connection, iterations a block
    period apart (2.67 ms, 128 frames at 48 kHz), as the session thread does
    when it follows the host's blocks. subject_ns is one send; the floor, one
    copy of the block. */
void SendBlockToEachConnection (benchmark::State& state)
{
    const auto connections = static_cast<int> (state.range (0));
    LoopbackFan fan (connections);
    if (! fan.ready())
    {
        state.SkipWithError ("no loopback connections");
        return;
    }

    const std::vector<std::uint8_t> block (blockBytes, 0x5a);
    std::vector<std::uint8_t> copy (blockBytes);
    FloorTimer timer (state);
    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (2667));
        std::size_t next = 0;
        bool whole = true;
        timer.iteration ([&] { std::memcpy (copy.data(), block.data(), blockBytes); benchmark::DoNotOptimize (copy.data()); },
                         [&] { whole = fan.sendTo (next++, block) && whole; },
                         connections);
        if (! whole)
        {
            state.SkipWithError ("a send fell short: the reader stopped keeping up");
            break;
        }
    }
    state.counters["connections"] = connections;
}
} // namespace

BENCHMARK (SendBlockToEachConnection)->Arg (1)->Arg (128)->UseManualTime()->Iterations (2000);
