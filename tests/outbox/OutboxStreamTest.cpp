#include "OutboxFixture.h"

#include <algorithm>
#include <map>
#include <random>

using namespace bridge;
using proto::Host;

/** A long stream with random block sizes, transport changes and pump times:
    every sample of every record the ring accepted comes out exactly once, at
    its frame index, with its value. */
TEST_F (OutboxFixture, NothingTheRingDeliveredIsLost)
{
    outbox.begin();
    outbox.setAudio (true);

    std::mt19937 random (4242);
    std::map<std::uint64_t, std::uint32_t> written; // first frame -> frames, of accepted records
    constexpr int blocks = 5000;
    constexpr std::size_t positions = std::size_t { blocks } * 2064 * 2;
    std::vector<float> received (positions);          // by sample position
    std::vector<std::uint8_t> arrivals (positions);   // how often each position arrived
    std::uint64_t duplicates = 0, outside = 0;

    const auto collect = [&] (const std::vector<Sent>& sent) {
        for (const auto& s : sent)
        {
            if (! s.isAudio())
                continue;
            for (std::uint32_t f = 0; f < s.audio.frames; ++f)
                for (std::uint32_t c = 0; c < s.audio.channels; ++c)
                {
                    const auto position = (s.audio.frame + f) * s.audio.channels + c;
                    if (position >= positions)
                    {
                        ++outside;
                        continue;
                    }
                    duplicates += arrivals[position] > 0 ? 1u : 0u;
                    arrivals[position] = 1;
                    received[position] = s.samples[f * s.audio.channels + c];
                }
        }
    };

    std::uint64_t frame = 0;
    double now = 0.0;
    double nextPump = 0.0;
    bool playing = true;

    for (int block = 0; block < blocks; ++block)
    {
        const auto frames = static_cast<std::uint32_t> (16 + random() % 2048);
        if (random() % 50 == 0)
        {
            playing = ! playing;
            writeTransport (frame, playing ? playingHost() : stoppedHost());
        }
        if (playing && writeAudio (frame, frames))
            written[frame] = frames;

        frame += frames;
        capture.publishFrames (frame);
        now += frames / 48.0; // real time: frames at 48 kHz, in ms

        if (now >= nextPump)
        {
            collect (pump (now));
            nextPump = now + static_cast<double> (random() % 30);
        }
    }
    for (int i = 0; i < 50; ++i)
        collect (pump (now += 100.0));

    EXPECT_EQ (duplicates, 0u);
    EXPECT_EQ (outside, 0u);
    std::uint64_t checked = 0, missing = 0, wrong = 0;
    for (const auto& [first, frames] : written)
        for (std::uint64_t f = first; f < first + frames; ++f)
            for (std::uint32_t c = 0; c < 2; ++c, ++checked)
            {
                const auto position = f * 2 + c;
                if (arrivals[position] == 0)
                    ++missing;
                else if (received[position] != sampleFor (f, c, 2))
                    ++wrong;
                arrivals[position] = 0;
            }
    EXPECT_GT (checked, 2000000u);
    EXPECT_EQ (missing, 0u);
    EXPECT_EQ (wrong, 0u);
    EXPECT_EQ (std::count (arrivals.begin(), arrivals.end(), 1), 0) << "nothing arrives that was not written";
}
