#include "OutboxFixture.h"

using namespace bridge;
using proto::Host;

namespace
{
class OutboxStatus : public OutboxFixture
{
protected:
    void SetUp() override
    {
        outbox.begin();
        outbox.setAudio (true);
    }

    void inform (const std::string& name)
    {
        proto::StatusPatch patch;
        patch.name = name;
        outbox.inform (patch);
    }

    /** Types of what was sent, "S" for status and "A" for audio, in order. */
    static std::string order (const std::vector<Sent>& sent)
    {
        std::string text;
        for (const auto& s : sent)
            text += s.isStatus() ? 'S' : s.isAudio() ? 'A' : '?';
        return text;
    }

    /** Writes a stop the way the processor does: the marker, then the count. */
    void stop (std::uint64_t frame, bool writeMarker = true)
    {
        ++stopSerial;
        stopFrame = frame;
        if (writeMarker)
            writeTransport (frame, stoppedHost());
        capture.publishStop (stopSerial, stopFrame);
    }
};
} // namespace

TEST_F (OutboxStatus, ChangesWithin100msAreCoalescedIntoOneFrameWithTheLatestValues)
{
    inform ("first");
    auto sent = pump (0.0);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].json, R"({"name":"first"})");

    inform ("second");
    EXPECT_TRUE (pump (50.0).empty());
    inform ("third");
    EXPECT_TRUE (pump (99.9).empty());
    sent = pump (100.0);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].json, R"({"name":"third"})");

    proto::Bytes out;
    EXPECT_TRUE (outbox.sendStatus (100.5, out)); // nothing waiting: true, whatever the time
    EXPECT_TRUE (out.empty());
}

TEST_F (OutboxStatus, AFormatChangeSendsRateChannelsAndMaxFramesTogether)
{
    pump (0.0); // the fixture's format is the session's
    install (44100.0, 2, 512);
    const auto sent = pump (200.0);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].json, R"({"rate":44100,"channels":2,"maxFrames":512})");
}

TEST_F (OutboxStatus, NameAndTransportLeaveInOneFrameNameFirstTransportLast)
{
    inform ("Bass");
    writeTransport (4096, stoppedHost());
    const auto sent = pump (0.0);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].json.rfind (R"({"name":"Bass","frame":4096,"transport":{"known":true,"playing":false,)", 0), 0u) << sent[0].json;
}

TEST_F (OutboxStatus, TransportAlwaysLeavesBeforeTheAudioThatFollowsIt)
{
    inform ("x");
    pump (0.0); // a status just left: the next one must wait 100 ms

    writeTransport (0, playingHost());
    writeAudio (0, 512);
    EXPECT_EQ (order (pump (10.0)), "");
    EXPECT_NE (capture.currentRing()->peek(), nullptr) << "the audio record waits in the ring";
    const auto sent = pump (100.0);
    EXPECT_EQ (order (sent), "SA");
}

TEST_F (OutboxStatus, AStopIsNeverOverwrittenUnsentByAStart)
{
    inform ("x");
    pump (0.0);

    writeAudio (0, 512);
    stop (512);
    writeTransport (1024, playingHost());
    writeAudio (1024, 512);

    auto sent = pump (50.0);
    EXPECT_EQ (order (sent), "A"); // the stop waits for its 100 ms; the start waits behind it
    sent = pump (100.0);
    ASSERT_EQ (order (sent), "S");
    EXPECT_NE (sent[0].json.find (R"("frame":512,"transport":{"known":true,"playing":false)"), std::string::npos) << sent[0].json;
    sent = pump (200.0);
    ASSERT_EQ (order (sent), "SA");
    EXPECT_NE (sent[0].json.find (R"("frame":1024,"transport":{"known":true,"playing":true)"), std::string::npos) << sent[0].json;
    EXPECT_TRUE (sent[1].restart()) << "a stop ends the run";
}

TEST_F (OutboxStatus, ALostStopIsRecoveredFromTheNextRecord)
{
    writeAudio (0, 512);
    stop (512, false); // the ring had no room for the marker
    writeAudio (2048, 512); // carries the new stop count
    const auto sent = pump (0.0);
    ASSERT_EQ (order (sent), "ASA");
    EXPECT_NE (sent[1].json.find (R"("frame":512,"transport":{"known":true,"playing":false,"recording":false,"looping":false,"offline":false,"samples":null)"),
               std::string::npos)
        << sent[1].json;
    EXPECT_TRUE (sent[2].restart());
}

TEST_F (OutboxStatus, ALostStopIsRecoveredFromTheCaptureCountWithTheSnapshotTransport)
{
    writeAudio (0, 512);
    auto stopped = stoppedHost();
    stopped.flags |= Host::hasSamples | Host::looping;
    stopped.samples = 512;
    capture.publish (1024, stopped);
    stop (512, false);

    const auto sent = pump (0.0);
    ASSERT_EQ (order (sent), "AS");
    EXPECT_NE (sent[1].json.find (R"("frame":512,"transport":{"known":true,"playing":false,"recording":false,"looping":true,"offline":false,"samples":512)"),
               std::string::npos)
        << sent[1].json;
}

TEST_F (OutboxStatus, AStopInANewerRingLeavesAfterTheAudioBeforeItAndOnlyOnce)
{
    // A re-prepare while the older ring still holds unread audio: the stop
    // in the newer ring follows everything before it.
    writeAudio (0, 512);
    install (48000.0, 2, 512);
    writeAudio (512, 512);
    stop (1024);

    const auto first = pump (0.0);
    const auto second = pump (200.0);
    EXPECT_EQ (order (first) + order (second), "AAS");
    ASSERT_EQ (order (first), "AAS");
    EXPECT_NE (first[2].json.find (R"("frame":1024,"transport":{"known":true,"playing":false)"), std::string::npos) << first[2].json;
}

TEST_F (OutboxStatus, AFormatNoSessionCarriesIsRefusedBeforeAnythingOfItIsRead)
{
    writeAudio (0, 512);
    EXPECT_EQ (order (pump (0.0)), "A");
    EXPECT_FALSE (outbox.formatRefused());

    const struct { double rate; int channels; } refused[] = { { 7999.0, 2 }, { 384001.0, 2 }, { 48000.0, 9 } };
    for (const auto& r : refused)
    {
        install (r.rate, r.channels, 512);
        writeTransport (512, stoppedHost());
        EXPECT_TRUE (pump (1000.0).empty());
        EXPECT_TRUE (outbox.formatRefused()) << r.rate << " Hz, " << r.channels << " channels";
        EXPECT_NE (capture.currentRing()->peek(), nullptr) << "nothing of the new ring was read";
    }

    // A block size beyond the protocol's is reported clamped, as the Hello does.
    outbox.begin();
    outbox.setAudio (true);
    install (48000.0, 2, 100000);
    const auto sent = pump (2000.0);
    EXPECT_FALSE (outbox.formatRefused());
    ASSERT_EQ (order (sent), "S");
    EXPECT_EQ (sent[0].json, R"({"rate":48000,"channels":2,"maxFrames":65536})");
}

TEST_F (OutboxStatus, StopsBeforeTheSessionAreNotReported)
{
    stop (100);
    outbox.begin();
    outbox.setAudio (true);
    EXPECT_TRUE (pump (0.0).empty());
}
