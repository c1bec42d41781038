#include "ProcessorHarness.h"
#include "proto/BridgeId.h"
#include "proto/SecureRandom.h"

#include <gtest/gtest.h>

using namespace bridge;
using namespace bridge::testing;
using Set = juce::AudioChannelSet;

namespace
{
/** A random source that always fails, as a broken system source would. */
bool brokenRandomSource (std::uint8_t*, std::size_t) noexcept { return false; }
} // namespace

TEST (Processor, PresentsItselfAsAPassThroughWithoutParametersOrMidi)
{
    BridgeProcessor processor;
    EXPECT_EQ (processor.getName(), "Sonderine Bridge");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    // Default buses: one stereo input "Input", one stereo output "Output".
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    const auto* input = processor.getBus (true, 0);
    const auto* output = processor.getBus (false, 0);
    ASSERT_TRUE (input != nullptr && output != nullptr);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabledByDefault());
    EXPECT_TRUE (output->isEnabledByDefault());
}

TEST (Processor, AcceptsEqualLayoutsOfOneToEightChannels)
{
    BridgeProcessor processor;
    using Layout = juce::AudioProcessor::BusesLayout;

    const auto layout = [] (juce::Array<Set> in, juce::Array<Set> out) {
        Layout l;
        l.inputBuses = in;
        l.outputBuses = out;
        return l;
    };

    const struct
    {
        const char* what;
        Layout layout;
        bool accepted;
    } cases[] = {
        { "mono", layout ({ Set::mono() }, { Set::mono() }), true },
        { "stereo", layout ({ Set::stereo() }, { Set::stereo() }), true },
        { "5.1", layout ({ Set::create5point1() }, { Set::create5point1() }), true },
        { "7.1", layout ({ Set::create7point1() }, { Set::create7point1() }), true },
        { "8 discrete", layout ({ Set::discreteChannels (8) }, { Set::discreteChannels (8) }), true },
        { "same channels, other order", layout ({ Set::quadraphonic() }, { Set::quadraphonic() }), true },
        { "9 discrete", layout ({ Set::discreteChannels (9) }, { Set::discreteChannels (9) }), false },
        { "7.1.2", layout ({ Set::create7point1point2() }, { Set::create7point1point2() }), false },
        { "mono to stereo", layout ({ Set::mono() }, { Set::stereo() }), false },
        { "stereo to mono", layout ({ Set::stereo() }, { Set::mono() }), false },
        { "5.1 to 6.0", layout ({ Set::create5point1() }, { Set::create6point0() }), false },
        { "disabled input", layout ({ Set::disabled() }, { Set::stereo() }), false },
        { "disabled both", layout ({ Set::disabled() }, { Set::disabled() }), false },
        { "no input bus", layout ({}, { Set::stereo() }), false },
        { "no output bus", layout ({ Set::stereo() }, {}), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST (Processor, EachInstanceDrawsItsOwnId)
{
    BridgeProcessor first, second;
    const auto a = first.getLink().currentId();
    const auto b = second.getLink().currentId();
    EXPECT_TRUE (isBridgeId (a)) << a;
    EXPECT_TRUE (isBridgeId (b)) << b;
    EXPECT_NE (a, b);
}

TEST (Processor, WithoutRandomBytesTheIdIsEmpty)
{
    BridgeProcessor processor ({}, brokenRandomSource);
    EXPECT_EQ (processor.getLink().currentId(), "");
    EXPECT_EQ (makeBridgeId (brokenRandomSource), "");
}

TEST (Processor, IdsAreThirtyTwoLowerCaseHexDigits)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (isBridgeId (makeBridgeId()));

    EXPECT_TRUE (isBridgeId ("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE (isBridgeId ("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE (isBridgeId ("0123456789abcdef0123456789abcde"));
    EXPECT_FALSE (isBridgeId ("0123456789abcdef0123456789abcdef0"));
    EXPECT_FALSE (isBridgeId ("0123456789abcdef0123456789abcdeg"));
    EXPECT_FALSE (isBridgeId (""));
}

TEST (Processor, PrepareInstallsARingForTheHostsFormat)
{
    BridgeProcessor processor;
    processor.prepareToPlay (44100.0, 100000);

    Capture::Format format;
    auto* ring = processor.getCapture().reader (format);
    ASSERT_NE (ring, nullptr);
    EXPECT_EQ (format, (Capture::Format { 44100.0, 2, 100000 })) << "the block size is kept as announced";
    EXPECT_EQ (ring->getCapacity(), Ring::capacityFor (44100.0, 2, 100000));
    EXPECT_EQ (processor.getCapture().sampleRate(), 44100.0);

    // Another prepare with the first ring drained: only the new ring is left.
    processor.prepareToPlay (96000.0, 64);
    auto* next = processor.getCapture().reader (format);
    EXPECT_NE (next, nullptr);
    EXPECT_EQ (format, (Capture::Format { 96000.0, 2, 64 }));

    // An absurd rate, which no session carries, gets a ring no larger than
    // the highest rate's, and throws nothing into the host.
    for (const auto absurd : { 1.0e17, 1.8e19, 1.0e300 })
    {
        EXPECT_NO_THROW (processor.prepareToPlay (absurd, 512));
        EXPECT_EQ (processor.getCapture().currentRing()->getCapacity(), Ring::capacityFor (384000.0, 2, 512));
    }
}

TEST (Processor, PrepareHandsTheLinkItsIdentityAndKeepsTheId)
{
    BridgeProcessor processor;
    const auto id = processor.getLink().currentId();
    EXPECT_FALSE (processor.getLink().isStarted());

    juce::AudioProcessor::TrackProperties track;
    track.name = juce::String::fromUTF8 ("Gesang \xc3\xa4");
    processor.updateTrackProperties (track);
    processor.prepareToPlay (48000.0, 512);

    auto identity = processor.getLink().currentIdentity();
    EXPECT_TRUE (processor.getLink().isStarted());
    EXPECT_EQ (identity.plugin, proto::bridgeVersion);
    EXPECT_EQ (identity.build, "release");
    EXPECT_EQ (identity.format, "vst3");
    EXPECT_EQ (identity.hostName, "") << "a test runner is no host the framework knows";
    EXPECT_EQ (identity.hostVersion, "");
    EXPECT_EQ (identity.id, id);
    EXPECT_EQ (identity.role, "live");
    EXPECT_EQ (identity.name, "Gesang \xc3\xa4");

    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (processor.getLink().currentId(), id);
}

TEST (Processor, AnInstanceTheClapWrapperMadeReportsClap)
{
    clap_juce_extensions::clap_properties::building_clap = true;
    BridgeProcessor clap;
    clap_juce_extensions::clap_properties::building_clap = false;
    BridgeProcessor other;

    clap.prepareToPlay (48000.0, 512);
    other.prepareToPlay (48000.0, 512);
    EXPECT_EQ (clap.getLink().currentIdentity().format, "clap");
    EXPECT_EQ (other.getLink().currentIdentity().format, "vst3");
}

TEST (Processor, TrackNamesReachTheLinkWhenTheyChange)
{
    BridgeProcessor processor;
    auto& link = processor.getLink();
    juce::AudioProcessor::TrackProperties track;

    track.name = "Bass";
    processor.updateTrackProperties (track);
    EXPECT_EQ (processor.getTrackName(), "Bass");
    auto patch = link.takePendingStatus();
    ASSERT_TRUE (patch.name.has_value());
    EXPECT_EQ (*patch.name, "Bass");

    processor.updateTrackProperties (track);
    EXPECT_TRUE (link.takePendingStatus().empty()) << "the same name twice";

    track.name = {};
    processor.updateTrackProperties (track);
    EXPECT_EQ (processor.getTrackName(), "");
    patch = link.takePendingStatus();
    ASSERT_TRUE (patch.name.has_value());
    EXPECT_EQ (*patch.name, "");
    EXPECT_EQ (link.currentIdentity().name, "");
}

TEST (Processor, StateRoundTripsTheIdIntoAFreshInstance)
{
    BridgeProcessor saved;
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    ASSERT_EQ (blob.getSize(), 116u);

    BridgeProcessor restored;
    ASSERT_NE (restored.getLink().currentId(), saved.getLink().currentId());
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (restored.getLink().currentId(), saved.getLink().currentId());
    EXPECT_TRUE (restored.getLink().reconnectRequested());

    // Saving replaces what the block held.
    juce::MemoryBlock again ("leftover bytes", 14);
    restored.getStateInformation (again);
    EXPECT_EQ (again, blob);
}

TEST (Processor, StateOfAnInstanceWithoutIdKeepsTheRestoringId)
{
    juce::MemoryBlock blob;
    {
        BridgeProcessor idless ({}, brokenRandomSource);
        idless.getStateInformation (blob);
    }
    EXPECT_EQ (blob.getSize(), 84u);

    BridgeProcessor restored;
    const auto own = restored.getLink().currentId();
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (restored.getLink().currentId(), own);
}

TEST (Processor, AnIdFromTheApplicationPromptsTheHostToSaveAgain)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;

    struct Listener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            ++changes;
            last = details;
        }

        int changes = 0;
        ChangeDetails last;
    } listener;

    BridgeProcessor processor;
    processor.addListener (&listener);

    // The Link thread may call several times before the message thread runs: one update.
    processor.getLink().idChanged.call();
    processor.getLink().idChanged.call();

    // Messages run in the order they were posted: the loop stops after the
    // update's message, and the stop itself is a message so that it works
    // the same on every platform's loop.
    juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_EQ (listener.changes, 1);
    EXPECT_TRUE (listener.last.nonParameterStateChanged);
    EXPECT_FALSE (listener.last.latencyChanged);
    EXPECT_FALSE (listener.last.parameterInfoChanged);
    EXPECT_FALSE (listener.last.programChanged);

    processor.removeListener (&listener);
}

TEST (Processor, ReleaseResourcesKeepsTheRingAndTheCounters)
{
    TestPlayHead playHead;
    BridgeProcessor processor;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 64);
    processor.getCapture().setSwitches ({ .audio = true });
    playHead.position = positionAt (0, true);

    auto buffer = blockOf (2, 64, 0.1f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.releaseResources();

    playHead.position = positionAt (64, true);
    processor.processBlock (buffer, midi);

    const auto written = drainRecords (processor.getCapture());
    ASSERT_EQ (written.size(), 2u);
    EXPECT_EQ (written[1].header.frame, 64u);
    EXPECT_EQ (written[1].header.flags, 0u);
}
