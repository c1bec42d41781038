#include "capture/Ring.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

using namespace bridge;

namespace
{
/** Takes records out of the ring as fast as they come, on a thread of its
    own, as the capture's reader does, until told to stop. */
class Drainer
{
public:
    explicit Drainer (Ring& ringToRead) : ring (ringToRead), thread ([this] { run(); }) {}

    ~Drainer()
    {
        stop.store (true);
        thread.join();
    }

private:
    void run()
    {
        while (! stop.load (std::memory_order_relaxed))
        {
            if (ring.peek() != nullptr)
                ring.release();
        }
    }

    Ring& ring;
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** Records of `size` bytes from this thread to a reader thread: reserve and
    commit on one side, peek and release on the other, nothing else, so that
    what is timed is the hand-over itself and the cache lines the two sides
    share. A full ring makes the writer retry, as a full ring would make the
    audio thread drop a block. The ring holds two seconds of stereo audio at
    48 kHz in 128-frame blocks. */
void BM_RingHandOver (benchmark::State& state)
{
    const auto size = static_cast<std::uint64_t> (state.range (0));
    Ring ring (Ring::capacityFor (48000.0, 2, 128));
    const Drainer drainer (ring);

    constexpr int recordsPerIteration = 4096;
    std::int64_t refusals = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < recordsPerIteration; ++i)
        {
            while (ring.reserve (RecordType::TransportChange, size) == nullptr)
                ++refusals;
            ring.commit();
        }
    }

    while (! ring.drained())
        std::this_thread::yield();

    state.SetItemsProcessed (state.iterations() * recordsPerIteration);
    state.SetBytesProcessed (state.iterations() * recordsPerIteration * static_cast<std::int64_t> (size));
    state.counters["refused_per_record"] = benchmark::Counter (static_cast<double> (refusals)
                                                              / static_cast<double> (state.iterations() * recordsPerIteration));
}
} // namespace

/** A transport record (a header alone), and the record of a 128-frame stereo block. */
BENCHMARK (BM_RingHandOver)->Arg (recordHeaderSize)->Arg (audioRecordSize (128, 2))->UseRealTime()->Unit (benchmark::kNanosecond);
