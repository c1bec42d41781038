#include "capture/Capture.h"
#include "capture/Record.h"
#include "outbox/Outbox.h"
#include "proto/Audio.h"
#include "proto/Frame.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bridge;
using proto::Host;

namespace
{
/** Writes a silent stereo block of `frames` at `frame` as the audio thread would. */
void writeBlock (Capture& capture, std::uint64_t frame, std::uint32_t frames, const Host& host)
{
    auto* header = capture.currentRing()->reserve (RecordType::Audio, audioRecordSize (frames, 2));
    ASSERT_NE (header, nullptr);
    RecordHeader fields;
    fields.frame = frame;
    fields.frames = frames;
    fields.channels = 2;
    fields.host = host;
    storeRecordHeader (header, fields);
    std::fill_n (reinterpret_cast<float*> (header + samplesFromHeader), 2 * frames, 0.0f);
    capture.currentRing()->commit();
}

/** The frame counts of the audio frames one pump appends. */
std::vector<std::uint32_t> pumpAudioSizes (Outbox& outbox, double now)
{
    proto::Bytes out;
    outbox.pump (now, out);

    proto::FrameReader reader;
    reader.push (out.data(), out.size());
    std::vector<std::uint32_t> sizes;
    std::uint16_t type = 0;
    proto::Bytes payload;
    while (reader.next (type, payload) == proto::FrameReader::Result::Frame)
        if (type == static_cast<std::uint16_t> (proto::FrameType::Audio))
            sizes.push_back (proto::loadAudioHeader (payload.data()).frames);
    return sizes;
}

Host playingAt (double ppq)
{
    Host host;
    host.flags = Host::known | Host::playing | Host::hasPpq;
    host.ppq = ppq;
    return host;
}
} // namespace

TEST (OutboxHandOver, TheNextSessionJudgesQuarterNotesByTheTempoTheLastOneSaw)
{
    // Blocks that carry quarter notes but no tempo are judged at the last
    // tempo the host reported, even in an earlier session: the Link hands
    // each session's Outbox the tempo the one before it saw.
    struct Case
    {
        const char* what;
        bool handedOver;
        std::vector<std::uint32_t> sizes;
    };
    const Case cases[] = {
        { "tempo handed over", true, { 960 } }, // moved as 120 bpm says: one run, merged
        { "no tempo", false, { 480, 480 } },    // nothing to judge by: a jump each time
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Capture capture;
        capture.install (std::make_unique<Ring> (Ring::capacityFor (48000.0, 2, 512)), { 48000.0, 2, 512 });

        Outbox first (capture);
        first.begin();
        first.setAudio (true);
        auto withTempo = playingAt (0.0);
        withTempo.flags |= Host::hasBpm;
        withTempo.bpm = 120.0;
        writeBlock (capture, 0, 480, withTempo);
        EXPECT_EQ (pumpAudioSizes (first, 0.0).size(), 1u);
        EXPECT_EQ (first.lastTempo(), 120.0);

        Outbox second (capture, c.handedOver ? first.lastTempo() : 0.0);
        second.begin();
        second.setAudio (true);
        writeBlock (capture, 10000, 480, playingAt (4.0));
        writeBlock (capture, 10480, 480, playingAt (4.02)); // 10 ms at 120 bpm
        EXPECT_EQ (pumpAudioSizes (second, 1000.0), c.sizes);
        EXPECT_EQ (second.lastTempo(), c.handedOver ? 120.0 : 0.0);
    }
}
