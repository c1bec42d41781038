#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace bridge;
using namespace bridge::testing;
using proto::Host;
using Position = juce::AudioPlayHead::PositionInfo;

namespace
{
class AudioCallback : public ::testing::Test
{
protected:
    void SetUp() override { processor.setPlayHead (&playHead); }

    void prepare (double rate = 48000.0, int maxFrames = 512) { processor.prepareToPlay (rate, maxFrames); }

    void run (int frames, float value = 0.25f)
    {
        auto buffer = blockOf (processor.getTotalNumInputChannels(), frames, value);
        processor.processBlock (buffer, midi);
    }

    void playAt (std::int64_t samples) { playHead.position = positionAt (samples, true); }
    void stopAt (std::int64_t samples) { playHead.position = positionAt (samples, false); }

    std::vector<ReadRecord> records() { return drainRecords (capture()); }
    Capture& capture() { return processor.getCapture(); }

    TestPlayHead playHead;
    BridgeProcessor processor;
    juce::MidiBuffer midi;
};

/** A buffer of random bit patterns, NaNs, infinities and denormals included. */
juce::AudioBuffer<float> noiseBlock (int channels, int frames, std::uint32_t seed)
{
    std::mt19937 random (seed);
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < frames; ++i)
        {
            auto bits = static_cast<std::uint32_t> (random());

            if (i % 7 == 0)
                bits &= 0x807fffffu; // denormal (or zero)
            else if (i % 11 == 0)
                bits |= 0x7f800000u; // infinity or NaN

            std::memcpy (samples + i, &bits, sizeof bits);
        }
    }

    return buffer;
}
} // namespace

//==============================================================================
TEST_F (AudioCallback, LeavesEveryAcceptedLayoutBitIdenticalAndCapturesItExactly)
{
    const juce::AudioChannelSet layouts[] = {
        juce::AudioChannelSet::mono(),
        juce::AudioChannelSet::stereo(),
        juce::AudioChannelSet::createLCR(),
        juce::AudioChannelSet::quadraphonic(),
        juce::AudioChannelSet::create5point0(),
        juce::AudioChannelSet::create5point1(),
        juce::AudioChannelSet::create7point0(),
        juce::AudioChannelSet::create7point1(),
        juce::AudioChannelSet::discreteChannels (8),
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.getDescription().toStdString());
        BridgeProcessor bridge;
        bridge.setPlayHead (&playHead);
        ASSERT_TRUE (bridge.setBusesLayout ({ { layout }, { layout } }));
        const auto channels = layout.size();
        bridge.prepareToPlay (48000.0, 256);

        // Captured, not captured, and a block larger than announced.
        const struct
        {
            bool wanted;
            int frames;
        } blocks[] = { { true, 256 }, { false, 256 }, { true, 1000 }, { true, 1 } };

        std::uint32_t seed = 1;
        std::int64_t position = 0;

        for (const auto& block : blocks)
        {
            bridge.getCapture().setSwitches ({ .audio = block.wanted });
            playHead.position = positionAt (position, true);
            position += block.frames;

            auto buffer = noiseBlock (channels, block.frames, seed++);
            const auto original = buffer;
            bridge.processBlock (buffer, midi);

            for (int c = 0; c < channels; ++c)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (float) * static_cast<std::size_t> (block.frames)), 0);

            const auto written = drainRecords (bridge.getCapture());

            if (! block.wanted)
                continue;

            ASSERT_EQ (written.size(), 1u);
            ASSERT_EQ (written[0].type, RecordType::Audio);
            ASSERT_EQ (written[0].samples.size(), static_cast<std::size_t> (channels * block.frames));

            for (int i = 0; i < block.frames; ++i)
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ (std::memcmp (&written[0].samples[static_cast<std::size_t> (i * channels + c)], original.getReadPointer (c, i), 4), 0);
        }
    }
}

TEST_F (AudioCallback, AudioRecordCarriesTheBlockHeader)
{
    prepare (44100.0, 64);
    capture().setSwitches ({ .audio = true });
    playAt (1000);
    run (3);

    auto buffer = blockOf (2, 2);
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 0, -0.5f);
    buffer.setSample (0, 1, 1.0f);
    buffer.setSample (1, 1, -1.0f);
    playAt (1003);
    processor.processBlock (buffer, midi);

    const auto written = records();
    ASSERT_EQ (written.size(), 2u);
    const auto& second = written[1];
    EXPECT_EQ (second.type, RecordType::Audio);
    EXPECT_EQ (second.size, 112u + 16u);
    EXPECT_EQ (second.header.frame, 3u);
    EXPECT_EQ (second.header.frames, 2u);
    EXPECT_EQ (second.header.channels, 2u);
    EXPECT_EQ (second.format.rate, 44100.0);
    EXPECT_EQ (second.header.flags, 0u);
    EXPECT_EQ (second.header.stopSerial, 0u);
    EXPECT_EQ (second.header.host.samples, 1003);
    EXPECT_EQ (second.header.host.flags, Host::playing | Host::known | Host::hasSamples | Host::hasSeconds | Host::hasPpq
                                             | Host::hasBpm | Host::hasTimeSig);
    EXPECT_EQ (second.samples, (std::vector<float> { 0.5f, -0.5f, 1.0f, -1.0f }));

    EXPECT_EQ (written[0].header.flags, RecordHeader::discontinuity | RecordHeader::started);
}

//==============================================================================
TEST_F (AudioCallback, BuildsTheHostByTheRules)
{
    constexpr auto limit = (std::int64_t { 1 } << 53) - 1;
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        std::function<void (Position&)> set;
        std::function<void (Host&)> expect;
    };

    const Case cases[] = {
        { "an empty position is known and nothing else", [] (Position&) {}, [] (Host&) {} },
        { "transport flags", [] (Position& p) { p.setIsPlaying (true); p.setIsRecording (true); p.setIsLooping (true); },
          [] (Host& h) { h.flags |= Host::playing | Host::recording | Host::looping; } },
        { "2^53 - 1 samples kept", [=] (Position& p) { p.setTimeInSamples (limit); },
          [=] (Host& h) { h.flags |= Host::hasSamples; h.samples = limit; } },
        { "-(2^53 - 1) samples kept", [=] (Position& p) { p.setTimeInSamples (-limit); },
          [=] (Host& h) { h.flags |= Host::hasSamples; h.samples = -limit; } },
        { "2^53 samples dropped", [=] (Position& p) { p.setTimeInSamples (limit + 1); }, [] (Host&) {} },
        { "-(2^53) samples dropped", [=] (Position& p) { p.setTimeInSamples (-limit - 1); }, [] (Host&) {} },
        { "lowest int64 dropped", [] (Position& p) { p.setTimeInSamples (std::numeric_limits<std::int64_t>::min()); }, [] (Host&) {} },
        { "finite seconds and ppq", [] (Position& p) { p.setTimeInSeconds (-1.5); p.setPpqPosition (3.25); },
          [] (Host& h) { h.flags |= Host::hasSeconds | Host::hasPpq; h.seconds = -1.5; h.ppq = 3.25; } },
        { "NaN seconds, infinite ppq", [=] (Position& p) { p.setTimeInSeconds (nan); p.setPpqPosition (-inf); }, [] (Host&) {} },
        { "tempo kept", [] (Position& p) { p.setBpm (98.5); }, [] (Host& h) { h.flags |= Host::hasBpm; h.bpm = 98.5; } },
        { "tempo 0", [] (Position& p) { p.setBpm (0.0); }, [] (Host&) {} },
        { "negative tempo", [] (Position& p) { p.setBpm (-120.0); }, [] (Host&) {} },
        { "NaN tempo", [=] (Position& p) { p.setBpm (nan); }, [] (Host&) {} },
        { "infinite tempo", [=] (Position& p) { p.setBpm (inf); }, [] (Host&) {} },
        { "loop kept", [] (Position& p) { p.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 8.0 }); },
          [] (Host& h) { h.flags |= Host::hasLoop; h.loopStart = 4.0; h.loopEnd = 8.0; } },
        { "loop with a NaN end", [=] (Position& p) { p.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, nan }); }, [] (Host&) {} },
        { "time signature 7/8", [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 }); },
          [] (Host& h) { h.flags |= Host::hasTimeSig; h.timeSigNumerator = 7; h.timeSigDenominator = 8; } },
        { "numerator 70000 clamped", [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 70000, 4 }); },
          [] (Host& h) { h.flags |= Host::hasTimeSig; h.timeSigNumerator = 65535; h.timeSigDenominator = 4; } },
        { "0/4 dropped", [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 }); }, [] (Host&) {} },
        { "4/0 dropped", [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 0 }); }, [] (Host&) {} },
        { "negative numerator clamps to 0 and is dropped", [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { -3, 4 }); }, [] (Host&) {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Position info;
        c.set (info);
        playHead.position = info;
        run (16);

        Host expected;
        expected.flags = Host::known;
        c.expect (expected);
        EXPECT_EQ (capture().snapshot().host, expected);
    }
}

TEST_F (AudioCallback, WithoutAPositionTheHostCarriesOnlyOffline)
{
    playHead.position = {};
    run (16);
    EXPECT_EQ (capture().snapshot().host, Host {});

    processor.setPlayHead (nullptr);
    processor.setNonRealtime (true);
    run (16);
    Host offline;
    offline.flags = Host::offline;
    EXPECT_EQ (capture().snapshot().host, offline);
}

TEST_F (AudioCallback, ZeroLengthBlockChangesNothing)
{
    prepare();
    capture().setSwitches ({ .audio = true });
    playAt (0);
    run (100, 0.5f);
    ASSERT_EQ (records().size(), 1u);
    const auto before = capture().snapshot();
    ASSERT_EQ (processor.takeMeterPeak(), 0.5f);

    playAt (12345);
    run (0, 0.9f);

    EXPECT_EQ (capture().framesPublished(), 100u);
    EXPECT_EQ (capture().snapshot().frame, before.frame);
    EXPECT_EQ (capture().snapshot().host, before.host);
    EXPECT_TRUE (records().empty());
    EXPECT_EQ (processor.takeMeterPeak(), 0.0f);

    // The flags of the prepare are not consumed by the empty block either.
    playAt (100);
    run (10);
    const auto written = records();
    ASSERT_EQ (written.size(), 1u);
    EXPECT_EQ (written[0].header.frame, 100u);
}

//==============================================================================
TEST (AudioCallbackCapture, DecidesByWantOfflineTransportAndSilence)
{
    enum class Head
    {
        none,
        playing,
        stopped
    };

    struct Case
    {
        const char* what;
        bool wanted;
        bool offlineAllowed;
        bool offline;
        Head head;
        float sample;
        bool captured;
    };

    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] = {
        { "not wanted", false, true, false, Head::playing, 0.5f, false },
        { "playing", true, false, false, Head::playing, 0.0f, true },
        { "stopped", true, false, false, Head::stopped, 0.5f, false },
        { "offline, not allowed", true, false, true, Head::playing, 0.5f, false },
        { "offline, allowed", true, true, true, Head::stopped, 0.0f, true },
        { "offline, allowed but not wanted", false, true, true, Head::playing, 0.5f, false },
        { "no position, silence", true, false, false, Head::none, 0.0f, false },
        { "no position, sound", true, false, false, Head::none, 1e-30f, true },
        { "no position, NaN", true, false, false, Head::none, nan, true },
        { "no position, offline allowed, silence", true, true, true, Head::none, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestPlayHead playHead;
        BridgeProcessor processor;
        processor.setPlayHead (&playHead);
        processor.setNonRealtime (c.offline);
        processor.prepareToPlay (48000.0, 64);
        processor.getCapture().setSwitches ({ c.wanted, c.offlineAllowed });

        if (c.head != Head::none)
            playHead.position = positionAt (0, c.head == Head::playing);

        // One odd sample in the middle of the last channel: the silence scan must reach it.
        auto buffer = blockOf (2, 64);
        buffer.setSample (1, 40, c.sample);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        const auto written = drainRecords (processor.getCapture());
        ASSERT_EQ (written.size(), 1u);
        EXPECT_EQ (written[0].type, c.captured ? RecordType::Audio : RecordType::TransportChange);
    }
}

//==============================================================================
TEST_F (AudioCallback, PlayingTransportWritesRecordsOnlyForChangesAndJumps)
{
    prepare();

    for (std::int64_t block = 0; block < 5; ++block)
    {
        playAt (10000 + block * 512);
        run (512);
    }
    EXPECT_EQ (records().size(), 1u) << "an advancing transport writes only its first block";

    playAt (10000); // loop wrap
    run (512);
    playAt (10512);
    run (512);
    EXPECT_EQ (records().size(), 1u);

    playAt (99999); // relocation
    run (512);
    EXPECT_EQ (records().size(), 1u);

    // One sample of drift is tolerated, two are not.
    playAt (99999 + 513);
    run (512);
    EXPECT_TRUE (records().empty());
    playAt (99999 + 513 + 514);
    run (512);
    EXPECT_EQ (records().size(), 1u);
}

TEST_F (AudioCallback, TheFirstBlockAfterEveryPrepareWritesTheWholeTransport)
{
    // A tempo change lands in a ring that a quick second prepare discards
    // (the oldest ring is still unread, so the middle one goes): the new
    // ring must still learn the tempo.
    prepare();
    playAt (0);
    run (512);                       // the oldest ring: tempo 120, unread

    prepare();
    auto faster = positionAt (512, true);
    faster.setBpm (128.0);
    playHead.position = faster;
    run (512);                       // the middle ring: tempo 128
    prepare();                       // the middle ring is discarded

    faster.setTimeInSamples (1024);
    faster.setTimeInSeconds (1024.0 / 48000.0);
    faster.setPpqPosition (512.0 / 48000.0 * 2.0 + 512.0 / 48000.0 * 128.0 / 60.0); // moved on at 128: no jump
    playHead.position = faster;
    run (512);

    const auto read = records();
    ASSERT_FALSE (read.empty());
    EXPECT_EQ (read.back().type, RecordType::TransportChange);
    EXPECT_EQ (read.back().header.frame, 1024u);
    EXPECT_EQ (read.back().header.host.bpm, 128.0);
    EXPECT_TRUE ((read.back().header.flags & RecordHeader::discontinuity) != 0);
}

TEST_F (AudioCallback, ChangesOtherThanPositionWriteRecords)
{
    prepare();
    playAt (0);
    run (512);
    ASSERT_EQ (records().size(), 1u);

    const std::function<void (Position&)> changes[] = {
        [] (Position& p) { p.setBpm (121.0); },
        [] (Position& p) { p.setIsRecording (true); },
        [] (Position& p) { p.setIsLooping (true); },
        [] (Position& p) { p.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.0, 4.0 }); },
        [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 }); },
        [] (Position& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 8 }); },
        [] (Position& p) { p.setTimeInSeconds ({}); }, // a value disappears
    };

    std::int64_t position = 512;

    for (const auto& change : changes)
    {
        auto info = positionAt (position, true);
        change (info);
        playHead.position = info;
        run (512);
        EXPECT_EQ (records().size(), 1u);
        position += 512;

        // Back to the plain position: another change.
        playAt (position);
        run (512);
        EXPECT_EQ (records().size(), 1u);
        position += 512;
    }
}

TEST_F (AudioCallback, StoppedTransportWritesARecordOnlyWhenTheCursorMoves)
{
    prepare();
    stopAt (5000);
    run (512);
    run (512);
    run (512);
    EXPECT_EQ (records().size(), 1u);

    stopAt (7000); // the user moved the cursor
    run (512);
    EXPECT_EQ (records().size(), 1u);
    run (512);
    EXPECT_TRUE (records().empty());
}

TEST_F (AudioCallback, QuarterNotesWithoutTempoWriteEveryBlock)
{
    prepare();

    for (int block = 0; block < 4; ++block)
    {
        Position info;
        info.setIsPlaying (true);
        info.setPpqPosition (block * 0.5);
        playHead.position = info;
        run (512);
    }

    EXPECT_EQ (records().size(), 4u);
}

TEST_F (AudioCallback, WithoutPositionOnlyFlagChangesWriteRecords)
{
    prepare();
    processor.setPlayHead (nullptr);
    run (64);
    run (64);
    run (64);
    EXPECT_EQ (records().size(), 1u);

    processor.setNonRealtime (true);
    run (64);
    run (64);
    EXPECT_EQ (records().size(), 1u);
}

//==============================================================================
TEST_F (AudioCallback, MarksPreparesResetsAndStarts)
{
    capture().setSwitches ({ .audio = true });
    prepare();
    playAt (0);
    run (512);
    playAt (512);
    run (512);

    // A reset between two playing blocks is no discontinuity.
    processor.reset();
    playAt (1024);
    run (512);

    // Another prepare is.
    prepare();
    playAt (1536);
    run (512);

    auto written = records();
    ASSERT_EQ (written.size(), 4u);
    EXPECT_EQ (written[0].header.flags, RecordHeader::discontinuity | RecordHeader::started);
    EXPECT_EQ (written[1].header.flags, 0u);
    EXPECT_EQ (written[2].header.flags, 0u);
    EXPECT_EQ (written[3].header.flags, RecordHeader::discontinuity);

    // A reset while stopped is; the next playing block carries the start.
    stopAt (2048);
    run (512);
    processor.reset();
    stopAt (9000);
    run (512);
    playAt (9000);
    run (512);

    written = records();
    ASSERT_EQ (written.size(), 3u);
    EXPECT_EQ (written[0].header.flags, 0u);
    EXPECT_EQ (written[1].header.flags, RecordHeader::discontinuity);
    EXPECT_EQ (written[2].header.flags, RecordHeader::started);
    EXPECT_EQ (written[2].type, RecordType::Audio);

    // Flags are consumed by the block that reads them, even when it writes nothing.
    capture().setSwitches ({ .audio = false });
    playAt (9512);
    run (512); // advancing: no record
    stopAt (10024);
    run (512); // stopping writes a record
    processor.reset();
    stopAt (10024);
    run (512); // unchanged: no record, and the reset is gone with it
    stopAt (20000);
    run (512); // moved: a record without the reset's mark

    written = records();
    ASSERT_EQ (written.size(), 2u);
    EXPECT_EQ (written[0].header.flags, 0u);
    EXPECT_EQ (written[1].header.flags, 0u);
}

TEST_F (AudioCallback, CountsEachEntryIntoTheStoppedState)
{
    prepare();
    capture().setSwitches ({ .audio = true });

    const struct
    {
        std::function<void()> head;
        std::uint32_t serial;
        std::uint64_t stopFrame;
    } steps[] = {
        { [this] { playAt (0); }, 0, 0 },
        { [this] { stopAt (100); }, 1, 100 },
        { [this] { stopAt (100); }, 1, 100 },
        { [this] { stopAt (500); }, 1, 100 },
        { [this] { playAt (500); }, 1, 100 },
        { [this] { processor.setNonRealtime (true); stopAt (600); }, 1, 100 }, // offline is never stopped
        { [this] { processor.setNonRealtime (false); playHead.position = {}; }, 1, 100 }, // nor is an unknown transport
        { [this] { stopAt (700); }, 2, 700 },
    };

    for (const auto& step : steps)
    {
        step.head();
        run (100);
        EXPECT_EQ (capture().stopsPublished(), step.serial);
        EXPECT_EQ (capture().lastStopFrame(), step.stopFrame);
    }

    // Records carry the counts of their own block.
    const auto written = records();
    ASSERT_FALSE (written.empty());
    EXPECT_EQ (written.back().header.stopSerial, 2u);
    EXPECT_EQ (written.back().header.stopFrame, 700u);
}

//==============================================================================
TEST_F (AudioCallback, MeterKeepsTheLargestMagnitudeUntilTaken)
{
    auto buffer = blockOf (2, 64, 0.1f);
    buffer.setSample (1, 5, -0.75f);
    processor.processBlock (buffer, midi);
    run (64, 0.5f);
    EXPECT_EQ (processor.takeMeterPeak(), 0.75f);
    EXPECT_EQ (processor.takeMeterPeak(), 0.0f);

    // A buffer the framework marks as cleared is not measured.
    auto cleared = blockOf (2, 64, 0.3f);
    cleared.clear();
    processor.processBlock (cleared, midi);
    EXPECT_EQ (processor.takeMeterPeak(), 0.0f);
}

namespace
{
/** Notes whether the thread flushed denormals when the block asked for the position. */
class ModeReadingPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        flushedDenormals = juce::FloatVectorOperations::areDenormalsDisabled();
        return {};
    }

    mutable bool flushedDenormals = false;
};

/** The thread's floating-point mode: the whole control register on x86, and
    elsewhere whether denormals are flushed, which is what JUCE can say. */
#if defined(__x86_64__) || defined(__i386__)
unsigned int threadMode() { return _mm_getcsr(); }
void setThreadMode (unsigned int mode) { _mm_setcsr (mode); }
#else
unsigned int threadMode() { return juce::FloatVectorOperations::areDenormalsDisabled() ? 1u : 0u; }
void setThreadMode (unsigned int mode) { juce::FloatVectorOperations::disableDenormalisedNumberSupport (mode != 0); }
#endif

unsigned int modeFlushing (bool flushing)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (flushing);
    return threadMode();
}
} // namespace

TEST_F (AudioCallback, FlushesDenormalsForTheBlockAndGivesTheThreadItsModeBack)
{
    const auto flushing = modeFlushing (true);
    const auto plain = modeFlushing (false);

    // A host thread that does not flush, one that already flushes, as most
    // hosts' audio threads do, and on x86 one that flushes results only.
    std::vector<unsigned int> modes { plain, flushing };
#if defined(__x86_64__) || defined(__i386__)
    modes.push_back (plain | 0x8000u);
#endif

    ModeReadingPlayHead head;
    processor.setPlayHead (&head);
    prepare();

    for (const auto mode : modes)
    {
        SCOPED_TRACE (mode);
        setThreadMode (mode);
        head.flushedDenormals = false;
        run (64);
        const auto after = threadMode();
        setThreadMode (plain);

        EXPECT_TRUE (head.flushedDenormals);
        EXPECT_EQ (after, mode);
    }
}

TEST_F (AudioCallback, BeforeThePrepareBlocksAreCountedButNotRecorded)
{
    capture().setSwitches ({ .audio = true });
    playAt (0);
    run (300, 0.2f);

    EXPECT_EQ (capture().framesPublished(), 300u);
    EXPECT_EQ (capture().snapshot().frame, 300u);
    EXPECT_EQ (capture().snapshot().host.samples, 0);
    EXPECT_EQ (processor.takeMeterPeak(), 0.2f);

    prepare();
    playAt (300);
    run (100);
    const auto written = records();
    ASSERT_EQ (written.size(), 1u);
    EXPECT_EQ (written[0].header.frame, 300u) << "the frame index is never reset";
}

TEST_F (AudioCallback, FullRingDropsAudioButKeepsTransportChangesForLater)
{
    // 1 kHz, 16-frame blocks: 15000 + 16000 + 30720 bytes, room for 14 stereo blocks of 512.
    prepare (1000.0, 16);
    capture().setSwitches ({ .audio = true });

    for (std::int64_t block = 0; block < 20; ++block)
    {
        playAt (block * 512);
        run (512);
    }

    auto written = records();
    ASSERT_EQ (written.size(), 14u);
    EXPECT_EQ (written.back().header.frame, 13u * 512u);

    // A dropped block still counts as remembered: the next one is no jump,
    // and it shows the gap in the frame indexes.
    capture().setSwitches ({ .audio = false });
    playAt (20 * 512);
    run (512);
    EXPECT_TRUE (records().empty());

    // Fill the ring again, then stop: the transport record does not fit and is tried again.
    capture().setSwitches ({ .audio = true });
    for (std::int64_t block = 21; block < 40; ++block)
    {
        playAt (block * 512);
        run (512);
    }
    capture().setSwitches ({ .audio = false });
    stopAt (40 * 512);
    run (512);

    written = records();
    ASSERT_EQ (written.size(), 14u);
    EXPECT_EQ (written.back().type, RecordType::Audio);

    stopAt (40 * 512);
    run (512);
    written = records();
    ASSERT_EQ (written.size(), 1u);
    EXPECT_EQ (written[0].type, RecordType::TransportChange);
    EXPECT_EQ (written[0].header.frame, 41u * 512u);
    EXPECT_FALSE (written[0].header.host.has (Host::playing));
}

TEST_F (AudioCallback, BufferWithFewerChannelsThanTheBusIsNotRead)
{
    prepare();
    capture().setSwitches ({ .audio = true });
    playAt (0);

    auto buffer = blockOf (1, 64, 0.5f);
    processor.processBlock (buffer, midi);

    EXPECT_EQ (capture().framesPublished(), 64u);
    EXPECT_TRUE (records().empty());
    EXPECT_EQ (processor.takeMeterPeak(), 0.0f);
}
