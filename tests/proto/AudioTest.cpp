#include "proto/Audio.h"
#include "proto/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace bridge::proto;

namespace
{
Bytes headerBytes (const AudioHeader& header)
{
    Bytes out (audioHeaderSize, 0xee);
    storeAudioHeader (out.data(), header);
    return out;
}

double doubleAt (const Bytes& b, std::size_t at) { return le::loadDouble (b.data() + at); }
} // namespace

TEST (AudioFrame, TwoChannelsThreeFramesIsByteExact)
{
    AudioHeader header;
    header.sequence = 0x01020304;
    header.rate = 48000;
    header.frame = 0x1122334455667788;
    header.frames = 3;
    header.channels = 2;
    header.host.flags = Host::playing | Host::known | Host::hasSamples | Host::hasTimeSig | Host::restart;
    header.host.samples = -2;
    header.host.timeSigNumerator = 3;
    header.host.timeSigDenominator = 4;

    const float samples[] = { 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 2.0f }; // L0 R0 L1 R1 L2 R2
    Bytes out;
    appendAudioFrame (out, header, samples);

    ASSERT_EQ (out.size(), 8u + 88u + 24u);
    const Bytes expectedStart {
        112, 0, 0, 0, 5, 0, 0, 0,                       // envelope
        0x04, 0x03, 0x02, 0x01,                          // sequence
        0x80, 0xbb, 0x00, 0x00,                          // 48000
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // frame index
        3, 0, 0, 0,                                      // frames
        2, 0,                                            // channels
        0x71, 0x08,                                      // flags 0x0871
        0, 0, 0, 0, 0, 0, 0, 0,                          // reserved
        0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // samples -2
    };
    EXPECT_EQ (Bytes (out.begin(), out.begin() + 48), expectedStart);
    EXPECT_EQ (Bytes (out.begin() + 48, out.begin() + 88), Bytes (40, 0)); // seconds .. loop end absent
    EXPECT_EQ (Bytes (out.begin() + 88, out.begin() + 96), (Bytes { 3, 0, 4, 0, 0, 0, 0, 0 }));

    for (std::size_t i = 0; i < 6; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, 4);
        EXPECT_EQ (le::load<std::uint32_t> (out.data() + 96 + 4 * i), bits) << i;
    }

    const auto back = loadAudioHeader (out.data() + 8);
    EXPECT_EQ (back.sequence, header.sequence);
    EXPECT_EQ (back.frame, header.frame);
    EXPECT_EQ (back.frames, header.frames);
    EXPECT_EQ (back.channels, header.channels);
    EXPECT_EQ (back.host, header.host.sanitised());

    FrameReader reader;
    reader.push (out.data(), out.size());
    std::uint16_t type = 0;
    Bytes payload;
    EXPECT_EQ (reader.next (type, payload), FrameReader::Result::Frame);
    EXPECT_EQ (type, 5);
    EXPECT_EQ (payload.size(), 112u);
}

TEST (AudioFrame, UnusableValuesAreSentWithTheirBitClearAndZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        std::uint16_t bit;
        std::size_t offset;
        void (*spoil) (Host&);
    };
    const Case cases[] = {
        { Host::hasSamples, 32, [] (Host& h) { h.samples = Host::maxSamples + 1; } },
        { Host::hasSamples, 32, [] (Host& h) { h.samples = -Host::maxSamples - 1; } },
        { Host::hasSeconds, 40, [] (Host& h) { h.seconds = std::numeric_limits<double>::quiet_NaN(); } },
        { Host::hasPpq, 48, [] (Host& h) { h.ppq = -std::numeric_limits<double>::infinity(); } },
        { Host::hasBpm, 56, [] (Host& h) { h.bpm = 0.0; } },
        { Host::hasBpm, 56, [] (Host& h) { h.bpm = -120.0; } },
        { Host::hasLoop, 64, [] (Host& h) { h.loopEnd = std::numeric_limits<double>::infinity(); } },
        { Host::hasTimeSig, 80, [] (Host& h) { h.timeSigDenominator = 0; } },
    };
    (void) nan;
    (void) inf;

    for (const auto& c : cases)
    {
        AudioHeader header;
        header.host.flags = Host::known | Host::hasSamples | Host::hasSeconds | Host::hasPpq | Host::hasBpm | Host::hasLoop | Host::hasTimeSig;
        header.host.samples = 10;
        header.host.seconds = 1.5;
        header.host.ppq = 2.5;
        header.host.bpm = 120.0;
        header.host.loopStart = 4.0;
        header.host.loopEnd = 8.0;
        header.host.timeSigNumerator = 6;
        header.host.timeSigDenominator = 8;
        c.spoil (header.host);

        const auto bytes = headerBytes (header);
        const auto flags = le::load<std::uint16_t> (bytes.data() + 22);
        EXPECT_EQ (flags, (header.host.flags & ~c.bit)) << c.bit;
        EXPECT_EQ (le::load<std::uint64_t> (bytes.data() + c.offset), 0u) << c.bit;
        if (c.bit == Host::hasLoop)
        {
            EXPECT_EQ (doubleAt (bytes, 72), 0.0);
        }
        if (c.bit == Host::hasTimeSig)
        {
            EXPECT_EQ (le::load<std::uint16_t> (bytes.data() + 82), 0u);
        }
        if (c.bit != Host::hasBpm)
        {
            EXPECT_EQ (doubleAt (bytes, 56), 120.0);
        } // the others are untouched
    }
}

TEST (AudioFrame, SamplesAtTheLimitsAreKeptAndUpperFlagBitsNeverSent)
{
    AudioHeader header;
    header.host.flags = 0xffff;
    header.host.samples = -Host::maxSamples;
    header.host.bpm = 1e-300;
    header.host.timeSigNumerator = 65535;
    header.host.timeSigDenominator = 1;

    const auto bytes = headerBytes (header);
    EXPECT_EQ (le::load<std::uint16_t> (bytes.data() + 22), 0x0fff); // every usable bit kept, 12 to 15 dropped
    EXPECT_EQ (le::load<std::int64_t> (bytes.data() + 32), -Host::maxSamples);
    EXPECT_EQ (doubleAt (bytes, 56), 1e-300);
    EXPECT_EQ (Bytes (bytes.begin() + 24, bytes.begin() + 32), Bytes (8, 0));
    EXPECT_EQ (Bytes (bytes.begin() + 84, bytes.end()), Bytes (4, 0));
}
