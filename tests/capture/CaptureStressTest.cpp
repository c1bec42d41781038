#include "capture/Capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace bridge;

#ifndef BRIDGE_STRESS_RECORDS
 #define BRIDGE_STRESS_RECORDS 2000000
#endif

namespace
{
constexpr std::uint64_t recordCount = BRIDGE_STRESS_RECORDS;
constexpr std::uint64_t recordsPerRing = recordCount / 8;

/** Everything in a block is derived from its first frame index and its ring's
    rate, so the reader can check every byte, and that it reads each record
    with its own ring's format, without being told what was written. */
std::uint32_t framesOf (std::uint64_t record) { return static_cast<std::uint32_t> (1 + record % 13); }
bool isTransport (std::uint64_t record) { return record % 7 == 3; }
float sampleOf (std::uint64_t frame, std::uint32_t i, double rate)
{
    return static_cast<float> ((frame * 31 + i + static_cast<std::uint64_t> (rate)) % 65521) - 32760.0f;
}

proto::Host hostOf (std::uint64_t frame)
{
    proto::Host host;
    host.flags = static_cast<std::uint16_t> (frame & 0x0fef);
    host.samples = static_cast<std::int64_t> (frame) * 3 - 7;
    host.seconds = static_cast<double> (frame) * 0.5;
    host.ppq = static_cast<double> (frame) * 0.25;
    host.bpm = static_cast<double> (frame % 200) + 1.0;
    host.loopStart = static_cast<double> (frame) + 1.0;
    host.loopEnd = static_cast<double> (frame) + 2.0;
    host.timeSigNumerator = static_cast<std::uint16_t> (frame);
    host.timeSigDenominator = static_cast<std::uint16_t> (frame >> 16);
    return host;
}

Capture::Format formatOfRing (std::uint64_t ringIndex)
{
    return { 1000.0 + static_cast<double> (ringIndex), static_cast<std::int32_t> (1 + ringIndex % 3), 64 };
}

/** The audio thread: writes every record, waiting (instead of dropping) while
    the ring is full so that the reader can account for each one; every so
    often it installs a new, small ring between two blocks, as a host's
    prepare does. Because it waits, no ring is ever dropped unread. */
void writeAll (Capture& capture)
{
    std::uint64_t frame = 0;
    std::uint64_t ringIndex = 0;
    auto format = formatOfRing (0);
    capture.install (std::make_unique<Ring> (4096 + 8 * ringIndex), format);

    for (std::uint64_t record = 0; record < recordCount; ++record)
    {
        if (record > 0 && record % recordsPerRing == 0)
        {
            format = formatOfRing (++ringIndex);
            capture.install (std::make_unique<Ring> (4096 + 8 * ringIndex), format);
        }

        auto& ring = *capture.currentRing();
        const auto frames = framesOf (record);
        const auto channels = static_cast<std::uint32_t> (format.channels);
        const auto type = isTransport (record) ? RecordType::TransportChange : RecordType::Audio;
        const auto size = type == RecordType::Audio ? audioRecordSize (frames, channels) : recordHeaderSize;

        std::uint8_t* header;
        while ((header = ring.reserve (type, size)) == nullptr)
            std::this_thread::yield();

        RecordHeader fields;
        fields.frame = frame;
        fields.stopFrame = frame / 2;
        fields.stopSerial = static_cast<std::uint32_t> (record);
        fields.frames = frames;
        fields.channels = channels;
        fields.flags = capture.takePrepared() ? RecordHeader::discontinuity : 0;
        fields.host = hostOf (frame);
        storeRecordHeader (header, fields);

        if (type == RecordType::Audio)
        {
            // The rate as the audio thread sees it, against the reader's format.
            const auto rate = capture.sampleRate();
            auto* samples = reinterpret_cast<float*> (header + samplesFromHeader);
            for (std::uint32_t i = 0; i < frames * channels; ++i)
                samples[i] = sampleOf (frame, i, rate);
        }

        ring.commit();
        frame += frames;
        capture.publish (frame, hostOf (frame));
    }
}

struct ReadResult
{
    std::uint64_t records = 0;
    std::uint64_t rings = 0;
    std::uint64_t faults = 0;
    std::uint64_t snapshots = 0;
    std::uint64_t lastFrame = 0;
};

/** The reader: follows the rings from oldest to newest and checks every
    byte of every record, and that every snapshot belongs to one block. */
ReadResult readAll (Capture& capture, const std::atomic<bool>& writerDone)
{
    ReadResult result;
    Ring* previous = nullptr;
    std::uint64_t expectedFrame = 0;
    std::uint64_t lastSnapshotFrame = 0;
    bool firstInRing = true;

    const auto fault = [&result] (bool bad) { result.faults += bad ? 1 : 0; };

    for (;;)
    {
        const auto snapshot = capture.snapshot();
        fault (snapshot.frame > 0 && ! (snapshot.host == hostOf (snapshot.frame)));
        fault (snapshot.frame < lastSnapshotFrame);
        lastSnapshotFrame = snapshot.frame;
        ++result.snapshots;

        Capture::Format format;
        auto* ring = capture.reader (format);

        if (ring == nullptr)
        {
            std::this_thread::yield();
            continue;
        }

        if (ring != previous)
        {
            previous = ring;
            firstInRing = true;
            ++result.rings;
        }

        const auto* record = ring->peek();

        if (record == nullptr)
        {
            if (writerDone.load() && ring->drained() && capture.reader (format) == ring && ring->peek() == nullptr)
                break;

            std::this_thread::yield();
            continue;
        }

        const auto fields = loadRecordHeader (record);

        // The writer waits instead of dropping, so frames follow on across
        // rings too; the first record of each ring carries the prepare.
        fault (fields.frame != expectedFrame);
        fault (fields.flags != (firstInRing ? RecordHeader::discontinuity : 0u));

        const auto recordIndex = static_cast<std::uint64_t> (fields.stopSerial);
        const auto type = isTransport (recordIndex) ? RecordType::TransportChange : RecordType::Audio;
        fault (recordType (record) != type);
        fault (fields.frames != framesOf (recordIndex));
        fault (fields.channels != static_cast<std::uint32_t> (format.channels));
        fault (fields.stopFrame != fields.frame / 2);
        fault (! (fields.host == hostOf (fields.frame)));

        const auto expectedSize = type == RecordType::Audio ? audioRecordSize (fields.frames, fields.channels) : recordHeaderSize;
        fault (recordSize (record) != expectedSize);

        if (type == RecordType::Audio)
        {
            const auto* samples = recordSamples (record);
            for (std::uint32_t i = 0; i < fields.frames * fields.channels; ++i)
            {
                const auto expected = sampleOf (fields.frame, i, format.rate);
                fault (std::memcmp (samples + i, &expected, sizeof expected) != 0);
            }
        }

        expectedFrame = fields.frame + fields.frames;
        result.lastFrame = fields.frame;
        firstInRing = false;
        ++result.records;
        ring->release();
    }

    return result;
}
} // namespace

TEST (CaptureStress, WriterAndReaderThreadsAgreeOnEveryByte)
{
    Capture capture;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&] {
        writeAll (capture);
        writerDone.store (true);
    });

    const auto result = readAll (capture, writerDone);
    writer.join();

    EXPECT_EQ (result.faults, 0u);
    EXPECT_GT (result.snapshots, 0u);
    EXPECT_EQ (result.rings, recordCount / recordsPerRing);
    EXPECT_EQ (result.records, recordCount);

    std::uint64_t lastFrame = 0;
    for (std::uint64_t record = 0; record + 1 < recordCount; ++record)
        lastFrame += framesOf (record);
    EXPECT_EQ (result.lastFrame, lastFrame);
}
