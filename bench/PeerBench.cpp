// What the reference peer costs per audio message it takes in, while bridges
// stream at a host's pace: the CPU time of the peer's own thread (waking,
// reading, checking each message, writing the WAV files into a RAM-backed
// folder when there is one) divided by the messages sent to it. The pace
// matters: a peer that wakes on a timer, or walks every connection on each
// wake, pays per wake and per connection rather than per message, so each
// bridge sends one 128-frame stereo block every 2.67 ms, as a host at 48 kHz
// hands them over. Floor: a copy of the same message's bytes, in the same run.
//
// Another thread's CPU clock (pthread_getcpuclockid) is a Linux call: on other
// systems this benchmark has nothing to run.
#if defined(__linux__)
#include "BridgeClient.h"
#include "Server.h"

#include "net/DiscoveryLookup.h"
#include "proto/Frame.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint32_t blockFrames = 128;
constexpr std::uint16_t channels = 2;
constexpr auto blockPeriod = std::chrono::nanoseconds (1'000'000'000LL * blockFrames / 48000);

/** A scratch folder, in RAM where the system has one, removed at the end. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::is_directory ("/dev/shm") ? "/dev/shm" : "/tmp") + std::string ("/peer-bench-XXXXXX");
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (! path.empty())
            std::filesystem::remove_all (path, ignored);
    }
    std::string path;
};

/** The reference peer on its own thread, as the program runs it. */
class RunningPeer
{
public:
    RunningPeer (const std::string& folder, bool writesFiles)
    {
        peer::Options options;
        options.discoveryDir = folder + "/discovery";
        options.outDir = writesFiles ? folder + "/out" : std::string();
        options.live = false;
        std::filesystem::create_directories (options.discoveryDir);
        server = std::make_unique<peer::Server> (options);

        std::string error;
        if (! server->start (error))
            return;
        if (const auto found = bridge::lookUpDiscovery (options.discoveryDir).app)
            secret = found->secret;
        thread = std::thread ([this] { server->run (stop); });
        ::pthread_getcpuclockid (thread.native_handle(), &cpuClock);
        started = true;
    }

    ~RunningPeer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    /** The peer thread's CPU time so far, in seconds. */
    double cpuSeconds() const
    {
        timespec now {};
        ::clock_gettime (cpuClock, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
    }

    bool started = false;
    std::unique_ptr<peer::Server> server;
    bridge::proto::Secret secret {};

private:
    std::atomic<bool> stop { false };
    std::thread thread;
    clockid_t cpuClock {};
};

/** A bridge that has been welcomed and asked for audio. */
std::unique_ptr<conform::BridgeClient> welcomedBridge (const RunningPeer& peer, int index)
{
    auto bridge = std::make_unique<conform::BridgeClient> (peer.server->port());
    if (! bridge->connected() || ! bridge->handshake (peer.secret))
        return nullptr;
    // 48 kHz stereo, 128 frames at most: what the blocks below are.
    if (! bridge->sendHello (conform::plainHello ("Track " + std::to_string (index))))
        return nullptr;

    // The Welcome, then the Control that switches audio on.
    for (bool audioAsked = false; ! audioAsked;)
    {
        const auto frame = bridge->nextMessage (5000);
        if (! frame)
            return nullptr;
        audioAsked = frame->type == static_cast<std::uint16_t> (bridge::proto::FrameType::Control);
    }
    return bridge;
}

/** One copy of `message`'s bytes, timed over many so that the clock's own
    cost drops out. */
double copySeconds (const bridge::proto::Bytes& message)
{
    constexpr int copies = 100000;
    std::vector<std::uint8_t> copy (message.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i)
    {
        std::memcpy (copy.data(), message.data(), message.size());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count() / copies;
}

/** range(0): bridges; range(1): 1 when the peer writes its files. One
    iteration sends a block on every bridge, then waits for the next period. */
void PeerPerAudioMessage (benchmark::State& state)
{
    const auto bridges = static_cast<int> (state.range (0));
    ScratchFolder folder;
    RunningPeer peer (folder.path, state.range (1) != 0);
    std::vector<std::unique_ptr<conform::BridgeClient>> clients;
    for (int i = 0; peer.started && i < bridges; ++i)
        if (auto client = welcomedBridge (peer, i))
            clients.push_back (std::move (client));
    if (static_cast<int> (clients.size()) != bridges)
    {
        state.SkipWithError ("the peer did not welcome every bridge");
        return;
    }

    std::vector<float> samples (blockFrames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (i % 97) / 97.0f - 0.5f;

    bridge::proto::Bytes message;
    std::uint64_t messages = 0;
    std::uint32_t sequence = 0;
    const auto cpuBefore = peer.cpuSeconds();
    auto due = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (auto& client : clients)
        {
            message.clear();
            conform::BridgeClient::appendAudio (message, sequence, std::uint64_t { sequence } * blockFrames, blockFrames,
                                                channels, sequence == 0, samples.data());
            if (! client->send (message))
            {
                state.SkipWithError ("a send failed");
                return;
            }
            ++messages;
        }
        ++sequence;
        due += blockPeriod;
        std::this_thread::sleep_until (due);
    }

    // What the peer still had to read when the last block went out.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const auto peerSeconds = peer.cpuSeconds() - cpuBefore;

    const auto perMessage = messages > 0 ? peerSeconds / static_cast<double> (messages) : 0.0;
    const auto floorPerMessage = copySeconds (message);
    state.counters["peer_ns"] = perMessage * 1e9;
    state.counters["x_floor"] = floorPerMessage > 0.0 ? perMessage / floorPerMessage : 0.0;
    state.counters["peer_cpu_pct"] = 100.0 * peerSeconds / (static_cast<double> (state.iterations()) * std::chrono::duration<double> (blockPeriod).count());
}
} // namespace

// Two seconds of blocks each: 750 periods of 2.67 ms.
BENCHMARK (PeerPerAudioMessage)
    ->ArgNames ({ "bridges", "files" })
    ->Args ({ 1, 0 })
    ->Args ({ 16, 0 })
    ->Args ({ 128, 0 })
    ->Args ({ 128, 1 })
    ->Iterations (750)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

#endif
