/*
 * Exercises how Capture passes rings, their formats, host snapshots, switches and one-shot marks
 * from the audio thread's side to the reader's. A ring goes in through install together with its
 * format, becomes currentRing for the writer, and reaches the reader through reader, which also
 * fills in that ring's format. All tests but the last play both sides in turn on one thread, so
 * the outcome of every step is exact; the last runs a real writer thread. Tests take a ring's raw
 * pointer before install takes ownership, then compare it with what either side is given.
 */
#include "capture/Capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace bridge;

namespace
{
// Room for the one or two records most tests need, yet so small that the threaded test at the end
// goes round the ring many times.
std::unique_ptr<Ring> smallRing() { return std::make_unique<Ring> (1024); }

// The rate is what tells one ring's format from another's here; the defaults serve tests that do
// not care about the rest.
Capture::Format formatOf (double rate, int channels = 2, int maxFrames = 512)
{
    return { rate, channels, maxFrames };
}

// Commits a record that is only a header, with `frame` as the mark by which a test recognises it
// later. The ring must have room: a failed ASSERT leaves this helper only, and the calling test
// runs on.
void writeOne (Ring& ring, std::uint64_t frame)
{
    auto* header = ring.reserve (RecordType::TransportChange, recordHeaderSize);
    ASSERT_NE (header, nullptr);
    RecordHeader fields;
    fields.frame = frame;
    storeRecordHeader (header, fields);
    ring.commit();
}

// Discards whatever is committed and unread. Each release follows a peek that found a record, so
// nothing is released from an empty ring.
void drain (Ring& ring)
{
    while (ring.peek() != nullptr)
        ring.release();
}
} // namespace

TEST (CaptureRings, ReaderWithoutRingLeavesTheFormatAlone)
{
    Capture capture;
    EXPECT_EQ (capture.currentRing(), nullptr);

    // Three values that differ from one another, so that a write to any of the fields would show
    // in the comparison.
    auto format = formatOf (1.0, 3, 4);
    EXPECT_EQ (capture.reader (format), nullptr);
    EXPECT_EQ (format, formatOf (1.0, 3, 4));
}

TEST (CaptureRings, InstallMakesTheNewRingCurrentAndMarksPrepared)
{
    Capture capture;
    auto ring = smallRing();
    // Taken before the move, which leaves `ring` null.
    auto* raw = ring.get();
    capture.install (std::move (ring), formatOf (44100.0, 1, 64));

    EXPECT_EQ (capture.currentRing(), raw);
    EXPECT_EQ (capture.sampleRate(), 44100.0);
    // Install sets this mark itself; taking it also clears it.
    EXPECT_TRUE (capture.takePrepared());
    EXPECT_FALSE (capture.takePrepared()) << "taken once";

    Capture::Format format;
    EXPECT_EQ (capture.reader (format), raw);
    EXPECT_EQ (format, formatOf (44100.0, 1, 64));
}

TEST (CaptureRings, SuspendStopsTheWriterButNotTheReaderUntilTheNextInstall)
{
    // A prepare whose ring could not be made: the old ring keeps its unread
    // records for the reader, but the audio thread must not write blocks of
    // the new format into it.
    Capture capture;
    auto ring = smallRing();
    auto* old = ring.get();
    capture.install (std::move (ring), formatOf (48000.0));
    // The unread record gives the reader a reason to stay with this ring after the suspend.
    writeOne (*old, 0);

    capture.suspend();
    EXPECT_EQ (capture.currentRing(), nullptr);
    Capture::Format format;
    EXPECT_EQ (capture.reader (format), old);
    EXPECT_NE (old->peek(), nullptr);

    auto next = smallRing();
    auto* raw = next.get();
    capture.install (std::move (next), formatOf (96000.0));
    EXPECT_EQ (capture.currentRing(), raw);
}

// Nothing is ever written, so the ring counts as drained from the start, but there is no newer one
// to move to. Asking three times would catch a retirement that only takes effect on a later call.
TEST (CaptureRings, TheOnlyRingIsNeverRetiredByTheReader)
{
    Capture capture;
    auto ring = smallRing();
    auto* raw = ring.get();
    capture.install (std::move (ring), formatOf (48000.0));

    Capture::Format format;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (capture.reader (format), raw);
}

TEST (CaptureRings, QuickPreparesKeepTheUnreadOldestAndTheNewest)
{
    Capture capture;
    auto first = smallRing();
    auto* oldest = first.get();
    capture.install (std::move (first), formatOf (44100.0));
    writeOne (*oldest, 10);

    auto middle = smallRing();
    // Written before the install, so the middle ring too holds something unread when the third
    // arrives: an unread record saves the oldest ring, not one in between.
    writeOne (*middle, 20);
    capture.install (std::move (middle), formatOf (48000.0));

    auto last = smallRing();
    auto* newest = last.get();
    capture.install (std::move (last), formatOf (96000.0));
    EXPECT_EQ (capture.currentRing(), newest);
    EXPECT_EQ (capture.sampleRate(), 96000.0);

    // The reader finishes the oldest ring, then moves straight to the newest:
    // the middle one (and its record) is gone.
    Capture::Format format;
    ASSERT_EQ (capture.reader (format), oldest);
    EXPECT_EQ (format.rate, 44100.0);
    const auto* record = oldest->peek();
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (loadRecordHeader (record).frame, 10u);
    // Empties the oldest ring, which is what lets the next reader call leave it.
    oldest->release();

    EXPECT_EQ (capture.reader (format), newest);
    EXPECT_EQ (format.rate, 96000.0);
    EXPECT_EQ (capture.reader (format), newest);
}

TEST (CaptureRings, ReaderRetiresOneDrainedRingPerCall)
{
    Capture capture;
    auto first = smallRing();
    auto* oldest = first.get();
    capture.install (std::move (first), formatOf (44100.0));
    writeOne (*oldest, 1);

    auto second = smallRing();
    auto* newest = second.get();
    capture.install (std::move (second), formatOf (48000.0));
    // Waits in the newer ring while the reader is still busy with the older one, and must be there
    // after the change.
    writeOne (*newest, 2);

    Capture::Format format;
    ASSERT_EQ (capture.reader (format), oldest) << "not drained yet";
    // Asked twice with a record still unread: asking alone must not move the reader on.
    ASSERT_EQ (capture.reader (format), oldest);
    drain (*oldest);
    ASSERT_EQ (capture.reader (format), newest);
    EXPECT_EQ (format.rate, 48000.0);

    const auto* record = newest->peek();
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (loadRecordHeader (record).frame, 2u);
}

TEST (CaptureRings, PrepareOverADrainedRingLeavesOnlyTheNewOne)
{
    Capture capture;
    auto first = smallRing();
    auto* old = first.get();
    capture.install (std::move (first), formatOf (44100.0));

    Capture::Format format;
    // Hands the old ring to the reader before the second install, so the reader may still hold its
    // pointer when that install finds it drained.
    ASSERT_EQ (capture.reader (format), old);
    writeOne (*old, 1);
    drain (*old);

    auto second = smallRing();
    auto* fresh = second.get();
    capture.install (std::move (second), formatOf (48000.0));

    // The reader may still be inside the retired ring until its next call:
    // the ring's memory must stay valid (the sanitised builds check this).
    EXPECT_EQ (old->peek(), nullptr);
    EXPECT_TRUE (old->drained());

    EXPECT_EQ (capture.reader (format), fresh);
    EXPECT_EQ (format.rate, 48000.0);
}

// With nothing written, no older ring has anything to keep for the reader, so its first call lands
// on the last of the 50. Rates run from 1000 to 1000 + 49 = 1049, which identifies that ring's
// format.
TEST (CaptureRings, RepeatedPreparesWithoutAReaderKeepOnlyTheNewest)
{
    Capture capture;
    Ring* newest = nullptr;

    for (int i = 0; i < 50; ++i)
    {
        auto ring = smallRing();
        newest = ring.get();
        capture.install (std::move (ring), formatOf (1000.0 + i));
    }

    Capture::Format format;
    EXPECT_EQ (capture.reader (format), newest);
    EXPECT_EQ (format.rate, 1049.0);
}

TEST (CaptureSnapshot, ReturnsWhatWasPublished)
{
    Capture capture;
    // Before any publish, a snapshot is frame 0 with a default Host.
    EXPECT_EQ (capture.snapshot().frame, 0u);
    EXPECT_EQ (capture.snapshot().host, proto::Host {});

    proto::Host host;
    host.flags = proto::Host::playing | proto::Host::known | proto::Host::hasSamples | proto::Host::hasSeconds
                 | proto::Host::hasPpq | proto::Host::hasBpm | proto::Host::hasLoop | proto::Host::hasTimeSig;
    // Needs more than 32 bits and is negative, so a narrowed or unsigned copy would not compare
    // equal. The frame published below likewise uses all 64 bits, with different halves.
    host.samples = -123456789012;
    host.seconds = -0.5;
    host.ppq = 17.25;
    host.bpm = 133.5;
    host.loopStart = 1.0;
    host.loopEnd = 9.0;
    host.timeSigNumerator = 65535;
    host.timeSigDenominator = 16;
    capture.publish (0xfedcba9876543210, host);

    const auto snapshot = capture.snapshot();
    EXPECT_EQ (snapshot.frame, 0xfedcba9876543210u);
    EXPECT_EQ (snapshot.host, host);
}

TEST (CaptureSwitches, EachSettingArrivesWhole)
{
    Capture capture;
    EXPECT_EQ (capture.switches(), Capture::Switches {}) << "both off before any session";

    // Every setting from every other: no switch keeps a value the last call did not give.
    const Capture::Switches settings[] = { { false, false }, { true, false }, { false, true }, { true, true } };
    for (const auto& from : settings)
    {
        for (const auto& to : settings)
        {
            SCOPED_TRACE (testing::Message() << from.audio << from.offline << " -> " << to.audio << to.offline);
            // Sets the starting point afresh, so each of the 16 pairs stands alone, whatever the
            // pair before it left behind.
            capture.setSwitches (from);
            EXPECT_EQ (capture.switches(), from);
            capture.setSwitches (to);
            EXPECT_EQ (capture.switches(), to);
        }
    }
}

TEST (CaptureMarks, EachMarkIsTakenOnceAndMarksBeforeATakeCountAsOne)
{
    struct Case
    {
        const char* what;
        std::function<void (Capture&)> mark;
        std::function<bool (Capture&)> take;
    };
    // The prepared mark has no setter of its own: installing a ring is what sets it, so its case
    // does a whole install for each mark.
    const Case cases[] = {
        { "reset", [] (Capture& c) { c.markReset(); }, [] (Capture& c) { return c.takeReset(); } },
        { "prepared", [] (Capture& c) { c.install (smallRing(), formatOf (48000.0)); }, [] (Capture& c) { return c.takePrepared(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Capture capture;
        EXPECT_FALSE (c.take (capture)) << "no mark before the first";

        c.mark (capture);
        EXPECT_TRUE (c.take (capture));
        EXPECT_FALSE (c.take (capture)) << "taken once";

        c.mark (capture);
        c.mark (capture);
        EXPECT_TRUE (c.take (capture));
        EXPECT_FALSE (c.take (capture)) << "two marks before a take are one";
    }

    // The two marks are apart: taking one leaves the other.
    Capture capture;
    capture.markReset();
    EXPECT_FALSE (capture.takePrepared());
    EXPECT_TRUE (capture.takeReset());
}

TEST (CapturePublished, CountsReadBackAsTheAudioThreadLeftThem)
{
    Capture capture;
    EXPECT_EQ (capture.framesPublished(), 0u);
    EXPECT_EQ (capture.stopsPublished(), 0u);
    EXPECT_EQ (capture.lastStopFrame(), 0u);

    capture.publishFrames (0xfedcba9876543210);
    // The count is close to the top of its 32 bits and the stop frame is unrelated to the frames
    // published above, so a mix-up of the two frames would show.
    capture.publishStop (0xfffffffe, 0x0123456789abcdef);
    EXPECT_EQ (capture.framesPublished(), 0xfedcba9876543210u);
    EXPECT_EQ (capture.stopsPublished(), 0xfffffffeu);
    EXPECT_EQ (capture.lastStopFrame(), 0x0123456789abcdefu);
}

TEST (CapturePublished, AReaderThatSeesAStopCountFindsItsRecordAndFrame)
{
    // The audio thread writes each stop's record, then publishes the count:
    // whoever sees the count must find the record in the ring and a frame at
    // least as new, or it would report the stop ahead of the audio before it.
    constexpr std::uint32_t stops = 100000;
    Capture capture;
    capture.install (smallRing(), formatOf (48000.0));
    // Stays valid throughout, as no further install replaces this ring.
    Ring& ring = *capture.currentRing();

    std::thread writer ([&] {
        for (std::uint32_t serial = 1; serial <= stops; ++serial)
        {
            std::uint8_t* header;
            // Waits for room instead of dropping the record, so the reader can expect every serial
            // without a gap.
            while ((header = ring.reserve (RecordType::TransportChange, recordHeaderSize)) == nullptr)
                std::this_thread::yield();
            RecordHeader fields;
            fields.stopSerial = serial;
            fields.stopFrame = 10u * serial;
            storeRecordHeader (header, fields);
            ring.commit();
            // Must follow the commit: published earlier, the count could reach the reader before
            // the record it stands for.
            capture.publishStop (serial, 10u * serial);
        }
    });

    std::uint32_t recordsRead = 0;
    std::uint64_t faults = 0;
    const auto fault = [&faults] (bool bad) { faults += bad ? 1u : 0u; };
    while (recordsRead < stops)
    {
        // The count is read first and everything else is checked against it. What is read later
        // can only be newer: a count of 3 demands a frame of at least 30, and 40 is fine too. Read
        // the other way round, an older frame could meet a newer count and look like a fault.
        const auto count = capture.stopsPublished();
        fault (capture.lastStopFrame() < 10u * std::uint64_t { count });

        while (const auto* record = ring.peek())
        {
            // Serials start at 1, so the first record, read while recordsRead is 0, must carry 1.
            fault (loadRecordHeader (record).stopSerial != recordsRead + 1);
            ++recordsRead;
            ring.release();
        }
        // The ring was emptied after the count was read, so every stop it counted must have been
        // seen by now; having read more is normal.
        fault (recordsRead < count);
    }
    // The loop can end between the last commit and its publishStop. Only after the join is the
    // final count certain to be there.
    writer.join();

    EXPECT_EQ (faults, 0u);
    EXPECT_EQ (capture.stopsPublished(), stops);
}
