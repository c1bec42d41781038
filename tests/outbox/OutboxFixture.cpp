#include "OutboxFixture.h"

#include "capture/Record.h"
#include "proto/LittleEndian.h"

#include <cstring>

using namespace bridge;
using proto::Host;

void OutboxFixture::install (double newRate, int newChannels, int maxFrames, std::uint64_t capacity)
{
    rate = newRate;
    channels = static_cast<std::uint32_t> (newChannels);
    const auto size = capacity != 0 ? capacity : Ring::capacityFor (newRate, newChannels, maxFrames);
    capture.install (std::make_unique<Ring> (size), { newRate, newChannels, maxFrames });
}

Host OutboxFixture::playingHost()
{
    Host host;
    host.flags = Host::known | Host::playing;
    return host;
}

Host OutboxFixture::stoppedHost()
{
    Host host;
    host.flags = Host::known;
    return host;
}

float OutboxFixture::sampleFor (std::uint64_t frame, std::uint32_t channel, std::uint32_t channelCount)
{
    // Exact in a float for every index these tests reach.
    return static_cast<float> ((frame * channelCount + channel) % 16777216);
}

RecordHeader OutboxFixture::recordAt (std::uint64_t frame, Host host) const
{
    RecordHeader fields;
    fields.frame = frame;
    fields.stopFrame = stopFrame;
    fields.stopSerial = stopSerial;
    fields.channels = channels;
    fields.host = host;
    return fields;
}

bool OutboxFixture::writeAudio (std::uint64_t frame, std::uint32_t frames, Host host,
                                std::uint32_t recordFlags, std::optional<double> recordRate, std::optional<std::uint32_t> recordChannels)
{
    // A record's rate is its ring's: another rate comes with a ring of its
    // own, as after a host's prepare.
    const auto r = recordRate.value_or (rate);
    if (r != capture.sampleRate())
        capture.install (std::make_unique<Ring> (Ring::capacityFor (r, static_cast<int> (channels), 512)),
                         { r, static_cast<int> (channels), 512 });

    Ring* ring = capture.currentRing();
    const auto c = recordChannels.value_or (channels);

    auto* header = ring->reserve (RecordType::Audio, audioRecordSize (frames, c));
    if (header == nullptr)
        return false;

    auto fields = recordAt (frame, host);
    fields.frames = frames;
    fields.channels = c;
    fields.flags = recordFlags;
    storeRecordHeader (header, fields);

    auto* samples = reinterpret_cast<float*> (header + samplesFromHeader);
    for (std::uint64_t f = 0; f < frames; ++f)
        for (std::uint32_t ch = 0; ch < c; ++ch)
            samples[f * c + ch] = sampleFor (frame + f, ch, c);

    ring->commit();
    capture.publishFrames (frame + frames);
    return true;
}

bool OutboxFixture::writeTransport (std::uint64_t frame, Host host)
{
    Ring* ring = capture.currentRing();
    auto* header = ring->reserve (RecordType::TransportChange, recordHeaderSize);
    if (header == nullptr)
        return false;

    storeRecordHeader (header, recordAt (frame, host));
    ring->commit();
    return true;
}

std::vector<Sent> decodeAll (const proto::Bytes& out)
{
    using namespace bridge::proto;
    FrameReader reader;
    reader.push (out.data(), out.size());
    std::vector<Sent> sent;
    std::uint16_t type = 0;
    Bytes payload;

    while (reader.next (type, payload) == FrameReader::Result::Frame)
    {
        Sent s;
        s.type = type;
        if (type == 5)
        {
            const auto* p = payload.data();
            s.audio = loadAudioHeader (p);
            const auto& h = s.audio;
            s.samples.resize (std::size_t { h.frames } * h.channels);
            EXPECT_EQ (payload.size(), audioHeaderSize + 4 * s.samples.size());
            std::memcpy (s.samples.data(), p + audioHeaderSize, 4 * s.samples.size());
        }
        else
        {
            s.json.assign (payload.begin(), payload.end());
        }
        sent.push_back (std::move (s));
    }
    EXPECT_EQ (reader.unread(), 0u);
    return sent;
}

std::vector<Sent> OutboxFixture::pump (double now)
{
    proto::Bytes out;
    outbox.pump (now, out);
    return decodeAll (out);
}
