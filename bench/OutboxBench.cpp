/*
 * Measures how fast pending audio records become output bytes, against a memcpy of as many sample
 * bytes. Each iteration fills the ring before the clock starts, then times the floor copy and one
 * pump call. Writing and pumping take turns on the same thread, so contention between two threads
 * is not part of the figure.
 */
#include "FloorTimer.h"

#include "outbox/Outbox.h"
#include "capture/Record.h"

#include <cstring>
#include <vector>

using namespace bridge;

namespace
{
/** Writes `blocks` audio records as the audio thread would. */
void writeBlocks (Capture& capture, std::uint64_t& frame, int blocks, std::uint32_t frames, std::uint32_t channels,
                  const std::vector<float>& samples)
{
    Ring* ring = capture.currentRing();
    for (int i = 0; i < blocks; ++i)
    {
        auto* header = ring->reserve (RecordType::Audio, audioRecordSize (frames, channels));
        // A refused reservation ends the batch early. `frame` has then advanced only past
        // committed blocks, so the next batch carries on without a gap.
        if (header == nullptr)
            return;
        RecordHeader fields;
        fields.frame = frame;
        fields.frames = frames;
        fields.channels = channels;
        fields.host.flags = proto::Host::known | proto::Host::playing;
        storeRecordHeader (header, fields);
        // `samples` must hold at least frames * channels floats of 4 bytes: 128 frames of 2
        // channels copy 1024 bytes.
        std::memcpy (header + samplesFromHeader, samples.data(), 4u * frames * channels);
        ring->commit();
        frame += frames;
    }
}

/** pump's output rate in audio-frame bytes, beside memcpy of the same bytes. */
void BM_Pump (benchmark::State& state)
{
    const auto channels = static_cast<std::uint32_t> (state.range (0));
    const auto frames = static_cast<std::uint32_t> (state.range (1));
    const int blocks = static_cast<int> (state.range (2));

    Capture capture;
    capture.install (std::make_unique<Ring> (Ring::capacityFor (48000.0, static_cast<int> (channels), static_cast<int> (frames))),
                     { 48000.0, static_cast<std::int32_t> (channels), static_cast<std::int32_t> (frames) });
    Outbox outbox (capture);
    outbox.begin();
    outbox.setAudio (true);

    const std::vector<float> samples (std::size_t { frames } * channels, 0.25f);
    const auto blockBytes = samples.size() * sizeof (float);
    // As large as all blocks together, 1024 * 400 = 409600 bytes in the first case, so the floor
    // does not keep rereading one small cached block.
    const proto::Bytes source (blockBytes * static_cast<std::size_t> (blocks), 0x3e);
    proto::Bytes out, copy (source.size());
    std::uint64_t frame = 0;
    double now = 0.0;
    std::int64_t produced = 0;
    FloorTimer timer (state);

    for (auto _ : state)
    {
        writeBlocks (capture, frame, blocks, frames, channels, samples);
        out.clear();
        now += 1000.0; // a fresh rate window each time
        // The count stays at 1, since the records are written only once per iteration.
        timer.iteration (
            [&] {
                // The floor: one plain copy of as many sample bytes, block by
                // block, from a buffer as large as the records written.
                for (std::size_t at = 0; at < source.size(); at += blockBytes)
                    std::memcpy (copy.data() + at, source.data() + at, blockBytes);
                benchmark::DoNotOptimize (copy.data());
            },
            [&] {
                outbox.pump (now, out);
                benchmark::DoNotOptimize (out.data());
            });
        // Counts what pump left in `out`, not the sample bytes written.
        produced += static_cast<std::int64_t> (out.size());
    }
    state.SetBytesProcessed (produced);
}
// Channels, frames per block, blocks per iteration. At 48 kHz the cases span 400 * 128 = 51200
// frames, about 1.07 s, and 8 * 8192 = 65536, about 1.37 s.
BENCHMARK (BM_Pump)->Args ({ 2, 128, 400 })->Args ({ 8, 8192, 8 })->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace
