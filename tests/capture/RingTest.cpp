#include "capture/Ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace bridge;

namespace
{
/** Writes a record of `size` bytes (at least a header) whose header says `frame`, and commits it. */
std::uint8_t* writeRecord (Ring& ring, std::uint64_t size, std::uint64_t frame,
                           RecordType type = RecordType::TransportChange)
{
    auto* header = ring.reserve (type, size);

    if (header != nullptr)
    {
        RecordHeader fields;
        fields.frame = frame;
        storeRecordHeader (header, fields);
        ring.commit();
    }

    return header;
}
} // namespace

TEST (RingCapacity, FollowsTheSizingRule)
{
    struct Case
    {
        double rate;
        int channels;
        int maxFrames;
        std::uint64_t capacity;
    };

    const Case cases[] = {
        { 48000.0, 2, 512, 821280 },
        { 44100.0, 2, 128, 819120 },
        { 96000.0, 8, 8192, 6177600 },
        { 48000.0, 2, 1, 48000 / 8 * 120 + 96000 * 8 + 30720 },       // block clamped up to 16
        { 48000.0, 2, 100000, 12 * 120 + 96000 * 8 + 30720 },         // block clamped down to 8192
        { 44100.5, 1, 512, 173 * 120 + 44101 * 8 + 30720 },           // fractional rates round up
        { 48000.0, 0, 512, 188 * 120 + 30720 },                       // no channels: headers only
        { 0.0, 2, 512, 30720 },
        { -48000.0, 2, 512, 30720 },                                  // unusable rates count as 0
        { std::numeric_limits<double>::quiet_NaN(), 2, 512, 30720 },
        { std::numeric_limits<double>::infinity(), 2, 512, 30720 },
        { 384000.0, 2, 512, 1500 * 120 + 768000 * 8 + 30720 },        // the highest rate a session carries
        { 1.8e19, 2, 512, 1500 * 120 + 768000 * 8 + 30720 },          // beyond it: sized as for it, and no
        { 1.0e300, 2, 512, 1500 * 120 + 768000 * 8 + 30720 },         // integer conversion out of range
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.maxFrames);
        const auto capacity = Ring::capacityFor (c.rate, c.channels, c.maxFrames);
        EXPECT_EQ (capacity, c.capacity);
        EXPECT_EQ (capacity % 8, 0u);
    }
}

TEST (RingRecords, HeaderAndPayloadReadBackInOrder)
{
    Ring ring (4096);
    EXPECT_TRUE (ring.drained());
    EXPECT_EQ (ring.peek(), nullptr);

    RecordHeader written;
    written.frame = 0x0102030405060708;
    written.stopFrame = 77;
    written.stopSerial = 3;
    written.frames = 3;
    written.channels = 2;
    written.flags = RecordHeader::discontinuity | RecordHeader::started;
    written.host.flags = proto::Host::playing | proto::Host::known | proto::Host::hasSamples | proto::Host::hasTimeSig;
    written.host.samples = -5;
    written.host.seconds = 1.5;
    written.host.ppq = 2.25;
    written.host.bpm = 120.0;
    written.host.loopStart = 4.0;
    written.host.loopEnd = 8.0;
    written.host.timeSigNumerator = 7;
    written.host.timeSigDenominator = 8;

    const auto size = audioRecordSize (3, 2);
    EXPECT_EQ (size, 136u); // 112 + 24
    auto* header = ring.reserve (RecordType::Audio, size);
    ASSERT_NE (header, nullptr);
    storeRecordHeader (header, written);
    const float samples[] = { 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 2.0f };
    std::memcpy (header + samplesFromHeader, samples, sizeof samples);

    EXPECT_EQ (ring.peek(), nullptr) << "nothing is visible before the commit";
    ring.commit();
    ASSERT_NE (writeRecord (ring, recordHeaderSize, 9), nullptr);

    const auto* record = ring.peek();
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record, header - 8);
    EXPECT_EQ (recordSize (record), size);
    EXPECT_EQ (recordType (record), RecordType::Audio);
    EXPECT_EQ (loadRecordHeader (record), written);
    EXPECT_EQ (std::memcmp (recordSamples (record), samples, sizeof samples), 0);

    EXPECT_EQ (ring.peek(), record) << "peek does not consume";
    ring.release();

    record = ring.peek();
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (recordType (record), RecordType::TransportChange);
    EXPECT_EQ (loadRecordHeader (record).frame, 9u);
    ring.release();

    EXPECT_TRUE (ring.drained());
    EXPECT_EQ (ring.peek(), nullptr);
}

TEST (RingRecords, SizesRoundUpToEightBytes)
{
    EXPECT_EQ (audioRecordSize (0, 2), 112u);
    EXPECT_EQ (audioRecordSize (1, 1), 120u);  // 116 rounded up
    EXPECT_EQ (audioRecordSize (1, 2), 120u);
    EXPECT_EQ (audioRecordSize (3, 3), 152u);  // 148 rounded up
    EXPECT_EQ (audioRecordSize (512, 2), 112u + 4096u);
}

/** A ring of 256 bytes whose first 160 bytes have been written and read, so
    the next record begins at offset 160 with 96 bytes left before the end. */
class RingNearTheEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        first = writeRecord (ring, 160, 1);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (ring.peek(), nullptr);
        ring.release();
        ASSERT_TRUE (ring.drained());
    }

    Ring ring { 256 };
    std::uint8_t* first = nullptr; ///< header of the record at offset 0
};

TEST_F (RingNearTheEnd, RecordThatDoesNotFitStartsAtOffsetZeroAfterASkip)
{
    auto* header = ring.reserve (RecordType::TransportChange, 112);
    ASSERT_EQ (header, first) << "the record must begin at offset 0";

    EXPECT_EQ (ring.peek(), nullptr) << "neither the Skip nor the record is visible before the commit";
    EXPECT_TRUE (ring.drained());

    RecordHeader fields;
    fields.frame = 2;
    storeRecordHeader (header, fields);
    ring.commit();

    // The reader passes the Skip silently and gets the record.
    const auto* record = ring.peek();
    ASSERT_EQ (record, first - 8);
    EXPECT_EQ (recordSize (record), 112u);
    EXPECT_EQ (loadRecordHeader (record).frame, 2u);
    ring.release();
    EXPECT_TRUE (ring.drained());
}

TEST_F (RingNearTheEnd, RecordThatFitsExactlyBeforeTheEndNeedsNoSkip)
{
    auto* header = ring.reserve (RecordType::TransportChange, 96);
    ASSERT_EQ (header, first + 160);
    ring.commit();
    EXPECT_EQ (ring.peek(), first + 152);
}

TEST_F (RingNearTheEnd, SkippedBytesCountAgainstTheFreeSpace)
{
    // 200 bytes are free at offset 0, but the 96 skipped at the end count too.
    EXPECT_EQ (ring.reserve (RecordType::Audio, 200), nullptr);
    EXPECT_EQ (ring.peek(), nullptr);
    EXPECT_TRUE (ring.drained());

    // The refusal left nothing behind: a record that fits still goes in whole.
    ASSERT_NE (writeRecord (ring, 160, 3), nullptr);
    const auto* record = ring.peek();
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (loadRecordHeader (record).frame, 3u);
}

TEST (RingFull, RefusesWholeRecordsAndAcceptsAgainAfterRelease)
{
    Ring ring (512);
    ASSERT_NE (writeRecord (ring, 256, 1), nullptr);
    ASSERT_NE (writeRecord (ring, 144, 2), nullptr);

    // 112 bytes left: a 120-byte record is refused, a 112-byte one fills the ring.
    EXPECT_EQ (ring.reserve (RecordType::Audio, 120), nullptr);
    ASSERT_NE (writeRecord (ring, 112, 3), nullptr);
    EXPECT_EQ (ring.reserve (RecordType::TransportChange, 8), nullptr);
    EXPECT_EQ (ring.reserve (RecordType::Audio, 1024), nullptr) << "larger than the whole ring";

    // The reader sees exactly the three committed records.
    std::uint64_t frames[3] {};
    for (auto& frame : frames)
    {
        const auto* record = ring.peek();
        ASSERT_NE (record, nullptr);
        frame = loadRecordHeader (record).frame;
        ring.release();
    }
    EXPECT_EQ (frames[0], 1u);
    EXPECT_EQ (frames[1], 2u);
    EXPECT_EQ (frames[2], 3u);
    EXPECT_EQ (ring.peek(), nullptr);

    ASSERT_NE (writeRecord (ring, 512, 4), nullptr) << "the whole ring is free again";
}
