/*
 * Pins the byte layout that appendFrame and appendJson write, and how FrameReader takes it apart
 * again. Bytes go in through push in pieces of any size, and next is called until it stops
 * returning Frame. It then reports NeedMore for an incomplete frame, or TooLong when the header
 * alone announces more than its type allows. Both helpers serve this cycle: one builds single
 * frames, the other runs the push and drain loop for the split test.
 */
#include "proto/Frame.h"

#include <gtest/gtest.h>

#include <random>

using namespace bridge::proto;
using Result = FrameReader::Result;

namespace
{
// The defaulted comparison lets whole vectors of frames be checked with one EXPECT_EQ.
struct Decoded
{
    std::uint16_t type;
    Bytes payload;
    bool operator== (const Decoded&) const = default;
};

Bytes frameOf (std::uint16_t type, std::size_t size, std::uint8_t fill = 0xab)
{
    Bytes payload (size, fill);
    Bytes out;
    appendFrame (out, type, payload.data(), payload.size());
    return out;
}

/** Feeds `stream` in pieces of the given sizes (cycled), draining after each push. */
std::vector<Decoded> decodeInPieces (const Bytes& stream, const std::vector<std::size_t>& pieces)
{
    FrameReader reader;
    std::vector<Decoded> frames;
    Bytes payload;
    std::uint16_t type = 0;

    // With pieces {3, 5} and 10 bytes the pushes are 3, 5 and 2. The list must not be empty,
    // because of the modulo, and needs a size above 0 for the loop to end.
    for (std::size_t at = 0, i = 0; at < stream.size(); ++i)
    {
        const auto size = std::min (pieces[i % pieces.size()], stream.size() - at);
        reader.push (stream.data() + at, size);
        at += size;

        Result result;
        // One push can complete several frames, so next is repeated. The payload buffer is reused,
        // and push_back stores a copy of it.
        while ((result = reader.next (type, payload)) == Result::Frame)
            frames.push_back ({ type, payload });
        EXPECT_EQ (result, Result::NeedMore);
    }
    return frames;
}
} // namespace

TEST (Frame, KeepAliveHeaderIsExactlyEightBytes)
{
    // The byte already present shows that appendFrame adds to the end and does not count old
    // content in the length.
    Bytes out { 0x42 };
    appendFrame (out, 6, nullptr, 0);
    EXPECT_EQ (out, (Bytes { 0x42, 0, 0, 0, 0, 6, 0, 0, 0 }));
}

TEST (Frame, HeaderIsLittleEndianLengthTypeAndZeroReserved)
{
    Bytes out;
    appendJson (out, FrameType::Hello, "{}");
    EXPECT_EQ (out, (Bytes { 2, 0, 0, 0, 1, 0, 0, 0, '{', '}' }));

    out.clear();
    // Parentheses make this 74565 bytes of value 7. The length bytes 45 23 01 all differ, so a
    // wrong byte order would show.
    const Bytes payload (0x012345, 7);
    appendFrame (out, 0xbeef, payload.data(), payload.size());
    ASSERT_EQ (out.size(), 8u + 0x012345);
    EXPECT_EQ (Bytes (out.begin(), out.begin() + 8), (Bytes { 0x45, 0x23, 0x01, 0x00, 0xef, 0xbe, 0, 0 }));
}

TEST (FrameReader, LimitsAreInclusiveAndTooLongComesFromTheHeaderAlone)
{
    struct Case
    {
        std::uint16_t type;
        std::size_t limit;
    };
    const Case cases[] = { { 1, 65536 }, { 2, 65536 }, { 3, 65536 }, { 4, 65536 }, { 7, 65536 },
                           { 5, 262232 }, { 0, 262232 }, { 9, 262232 }, { 65535, 262232 }, { 6, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        {
            const auto atLimit = frameOf (c.type, c.limit);
            FrameReader reader;
            reader.push (atLimit.data(), atLimit.size());
            std::uint16_t type = 0;
            Bytes payload;
            EXPECT_EQ (reader.next (type, payload), Result::Frame);
            EXPECT_EQ (type, c.type);
            EXPECT_EQ (payload.size(), c.limit);
            EXPECT_EQ (reader.next (type, payload), Result::NeedMore);
        }
        {
            // appendFrame sets no limit itself; it is the reader that refuses the extra byte.
            const auto overLimit = frameOf (c.type, c.limit + 1);
            FrameReader reader;
            reader.push (overLimit.data(), frameHeaderSize); // the header only
            std::uint16_t type = 0;
            // Filled beforehand to show that a refused frame leaves the caller's buffer alone.
            Bytes payload { 1, 2, 3 };
            EXPECT_EQ (reader.next (type, payload), Result::TooLong);
            EXPECT_EQ (reader.next (type, payload), Result::TooLong); // stays at the offending frame
            EXPECT_EQ (reader.unread(), frameHeaderSize);
            EXPECT_EQ (payload, (Bytes { 1, 2, 3 }));
        }
    }
}

TEST (FrameReader, PartialHeaderAndPayloadNeedMoreUntilTheLastByte)
{
    const auto stream = frameOf (3, 5);
    FrameReader reader;
    std::uint16_t type = 0;
    Bytes payload { 9 };

    reader.push (stream.data(), 3);
    EXPECT_EQ (reader.next (type, payload), Result::NeedMore);
    reader.push (stream.data() + 3, 5);
    // The stream is 8 + 5 = 13 bytes long. This pushes bytes 8 to 11 one by one and holds back
    // byte 12.
    for (std::size_t i = 8; i < stream.size() - 1; ++i)
    {
        EXPECT_EQ (reader.next (type, payload), Result::NeedMore);
        reader.push (stream.data() + i, 1);
    }
    EXPECT_EQ (reader.next (type, payload), Result::NeedMore);
    EXPECT_EQ (payload, Bytes { 9 }); // untouched while incomplete
    reader.push (&stream.back(), 1);
    EXPECT_EQ (reader.next (type, payload), Result::Frame);
    EXPECT_EQ (payload, Bytes (5, 0xab));
    // An empty push with a null pointer is accepted and does not bring the old frame back.
    reader.push (nullptr, 0);
    EXPECT_EQ (reader.next (type, payload), Result::NeedMore);
}

TEST (FrameReader, ReservedFieldIsIgnored)
{
    Bytes stream { 1, 0, 0, 0, 4, 0, 0xff, 0xff, 'x' };
    FrameReader reader;
    reader.push (stream.data(), stream.size());
    std::uint16_t type = 0;
    Bytes payload;
    ASSERT_EQ (reader.next (type, payload), Result::Frame);
    EXPECT_EQ (type, 4);
    EXPECT_EQ (payload, Bytes { 'x' });
}

TEST (FrameReader, EverySplitOfTheStreamYieldsTheSameFrames)
{
    // The fixed seed repeats the same stream on each run, so a failure can be reproduced.
    std::mt19937 random (7);
    Bytes stream;
    std::vector<Decoded> expected;
    for (int i = 0; i < 200; ++i)
    {
        const auto type = static_cast<std::uint16_t> (random() % 9);
        // Every tenth frame may reach 69999 bytes, the others 299. The cap by maxPayload is needed
        // because one over-long frame would stop the reader for good; it turns type 6 into an
        // empty frame.
        const auto size = std::min<std::size_t> (maxPayload (type), random() % (i % 10 == 0 ? 70000 : 300));
        Bytes payload (size);
        for (auto& b : payload)
            b = static_cast<std::uint8_t> (random());
        appendFrame (stream, type, payload.data(), payload.size());
        expected.push_back ({ type, payload });
    }

    EXPECT_EQ (decodeInPieces (stream, { 1 }), expected);
    EXPECT_EQ (decodeInPieces (stream, { stream.size() }), expected);
    EXPECT_EQ (decodeInPieces (stream, { 16384 }), expected);
    EXPECT_EQ (decodeInPieces (stream, { 3, 5, 7, 8, 9 }), expected);

    for (int trial = 0; trial < 20; ++trial)
    {
        // The first ten trials use pieces of 1 to 64 bytes, the last ten up to 20000. Adding 1
        // keeps a piece from being empty.
        std::vector<std::size_t> pieces (64);
        for (auto& p : pieces)
            p = 1 + random() % (trial < 10 ? 64 : 20000);
        EXPECT_EQ (decodeInPieces (stream, pieces), expected);
    }
}

TEST (FrameReader, ConsumeTakesRawBytesBeforeFraming)
{
    // These bytes must be consumed before next is called, which would take 11 11 11 11 for a
    // length and report TooLong.
    Bytes stream (76, 0x11);
    appendJson (stream, FrameType::Welcome, "{}");
    FrameReader reader;
    reader.push (stream.data(), 10);
    EXPECT_EQ (reader.unread(), 10u);
    reader.push (stream.data() + 10, stream.size() - 10);
    // peek starts at the first unread byte, so index 75 is the last raw byte, although it came
    // with the second push.
    EXPECT_EQ (reader.peek()[75], 0x11);
    reader.consume (76);

    std::uint16_t type = 0;
    Bytes payload;
    ASSERT_EQ (reader.next (type, payload), Result::Frame);
    EXPECT_EQ (type, 2);
    EXPECT_EQ (payload, (Bytes { '{', '}' }));
}
