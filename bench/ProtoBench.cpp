/*
 * Times both directions of the protocol beside memcpy: reading audio frames back out of a byte
 * stream, and writing Hello and status messages as JSON. The stream and the messages' fields are
 * prepared before any timing. Both JSON benchmarks go through timeMessage, which takes the writer
 * as a callable and sizes its floor from one message written in advance.
 */
#include "FloorTimer.h"

#include "proto/Audio.h"
#include "proto/Frame.h"
#include "proto/Hello.h"
#include "proto/Status.h"

#include <cstring>
#include <random>

using namespace bridge::proto;

namespace
{
/** 20 ms frames of 48 kHz stereo audio, as the plug-in sends them. */
Bytes audioStream (std::size_t frames)
{
    // The fixed seed repeats the same samples on each run, so figures from separate runs come from
    // the same input.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::vector<float> samples (960 * 2);
    Bytes stream;

    for (std::size_t i = 0; i < frames; ++i)
    {
        for (auto& s : samples)
            s = sample (random);
        AudioHeader header;
        header.sequence = static_cast<std::uint32_t> (i);
        header.rate = 48000;
        // Positions advance by 48000 * 0.02 = 960 frames: the frame with sequence 3 starts at
        // 2880.
        header.frame = i * 960;
        header.frames = 960;
        header.channels = 2;
        appendAudioFrame (stream, header, samples.data());
    }
    return stream;
}

void BM_FrameReaderAudio (benchmark::State& state)
{
    // A frame carries 960 * 2 * 4 = 7680 sample bytes plus its header, so pieces of this size do
    // not line up with frames and the reader has to join a frame's bytes across pushes.
    constexpr std::size_t piece = 16384;
    const auto stream = audioStream (512);
    Bytes copy (piece);
    Bytes payload;
    FloorTimer timer (state);

    for (auto _ : state)
    {
        timer.iteration (
            [&] {
                for (std::size_t at = 0; at < stream.size(); at += piece)
                {
                    // The last piece may be shorter than the others; min keeps the copy inside the
                    // stream.
                    std::memcpy (copy.data(), stream.data() + at, std::min (piece, stream.size() - at));
                    benchmark::DoNotOptimize (copy.data());
                }
            },
            [&] {
                // A new reader for each run starts with no bytes left from the last one; setting
                // it up is part of the subject's time.
                FrameReader reader;
                std::uint16_t type = 0;
                for (std::size_t at = 0; at < stream.size(); at += piece)
                {
                    reader.push (stream.data() + at, std::min (piece, stream.size() - at));
                    // One push can complete several frames, so they are taken until next returns
                    // something other than Frame; only then is the next piece pushed.
                    while (reader.next (type, payload) == FrameReader::Result::Frame)
                        benchmark::DoNotOptimize (payload.data());
                }
            });
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (stream.size()));
}
BENCHMARK (BM_FrameReaderAudio)->UseManualTime()->Unit (benchmark::kMillisecond);

Hello fullHello()
{
    Hello hello;
    hello.plugin = "0.1.0";
    hello.build = "release";
    hello.format = "vst3";
    hello.hostName = "A Host";
    hello.id = "0123456789abcdef0123456789abcdef";
    hello.role = "live";
    // JSON requires the quotes inside the name to be escaped, so the writer's escaping is timed
    // too.
    hello.name = "Lead Vocal \"take 3\"";
    hello.rate = 48000.0;
    hello.channels = 2;
    hello.maxFrames = 512;
    hello.frame = 123456789;
    hello.transport = { true, true, false, true, false, 123456789, 2572.0187, 5144.037, 120.0, std::pair { 16.0, 32.0 }, std::pair { 4, 4 } };
    return hello;
}

StatusPatch fullStatus()
{
    const auto hello = fullHello();
    StatusPatch patch;
    patch.role = hello.role;
    patch.pair = std::optional<std::string> {};
    patch.name = hello.name;
    patch.project = std::optional<std::string> ("Album mix v12");
    patch.rate = hello.rate;
    patch.channels = hello.channels;
    patch.maxFrames = hello.maxFrames;
    patch.frame = hello.frame;
    patch.transport = hello.transport;
    return patch;
}

template <typename Write>
void timeMessage (benchmark::State& state, Write write)
{
    const auto sample = write();
    std::string copy (sample.size(), ' ');
    FloorTimer timer (state);
    // The batch loop sits inside the lambdas, so FloorTimer sees one run per iteration: subject_ns
    // is the time of 1000 messages, while the item rate counts single ones.
    constexpr int perIteration = 1000;

    for (auto _ : state)
    {
        timer.iteration (
            [&] {
                for (int i = 0; i < perIteration; ++i)
                {
                    std::memcpy (copy.data(), sample.data(), sample.size());
                    benchmark::DoNotOptimize (copy.data());
                    // Without this the compiler could merge the identical copies, and the floor
                    // would come out too short.
                    benchmark::ClobberMemory();
                }
            },
            [&] {
                // Each message is built and destroyed inside the timed loop, whereas the floor
                // reuses one buffer.
                for (int i = 0; i < perIteration; ++i)
                    benchmark::DoNotOptimize (write());
            });
    }
    state.SetItemsProcessed (state.iterations() * perIteration);
    state.counters["bytes"] = static_cast<double> (sample.size());
}

void BM_HelloToJson (benchmark::State& state)
{
    const auto hello = fullHello();
    timeMessage (state, [&] { return toJson (hello); });
}
BENCHMARK (BM_HelloToJson)->UseManualTime();

void BM_FullStatusJson (benchmark::State& state)
{
    const auto patch = fullStatus();
    timeMessage (state, [&] { return statusJson (patch); });
}
BENCHMARK (BM_FullStatusJson)->UseManualTime();
} // namespace
