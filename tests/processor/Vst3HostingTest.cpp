// The built VST3 plug-in loaded the way a host loads it: through JUCE's own
// VST3 hosting, in a process of its own.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#ifndef BRIDGE_VST3_BUNDLE
 #error "BRIDGE_VST3_BUNDLE must name the built VST3 bundle"
#endif

namespace
{
using Set = juce::AudioChannelSet;

const juce::String bundlePath (BRIDGE_VST3_BUNDLE);

/** The plug-in's description as the VST3 format finds it in the bundle. */
std::unique_ptr<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);

    if (found.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    const auto description = describe();

    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout equalLayout (const Set& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** The plug-in's own state from the host's wrapper: the component state,
    whose first bytes are the plug-in's blob (the wrapper appends its own
    private data after it). */
juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

/** The id inside a saved blob of the plug-in. */
juce::String savedId (const juce::MemoryBlock& blob)
{
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize())))
        return xml->getStringAttribute ("id");

    return {};
}
} // namespace

TEST (HostedBridge, DescribesItselfByNameAndCategory)
{
    const auto description = describe();
    ASSERT_NE (description, nullptr) << bundlePath;
    EXPECT_EQ (description->name, "Sonderine Bridge");
    EXPECT_EQ (description->category, "Fx|Analyzer");
    EXPECT_EQ (description->manufacturerName, "Quorvane");
    EXPECT_FALSE (description->isInstrument);

    // A scan's channel counts depend on where the format reads the
    // description (JUCE 8 reads the bundle's moduleinfo.json, which has none);
    // a loaded instance says what the buses are.
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST (HostedBridge, OffersStereoBusesAndAcceptsOnlyEqualLayoutsUpToEightChannels)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), Set::stereo());

    // Through VST3 hosting 8 channels are 7.1 or 5.1.2: JUCE 7 maps no
    // discrete set of 8 to a VST3 arrangement.
    const struct
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    } cases[] = {
        { "mono", equalLayout (Set::mono()), true },
        { "stereo", equalLayout (Set::stereo()), true },
        { "LCR", equalLayout (Set::createLCR()), true },
        { "quadraphonic", equalLayout (Set::quadraphonic()), true },
        { "5.0", equalLayout (Set::create5point0()), true },
        { "5.1", equalLayout (Set::create5point1()), true },
        { "7.0", equalLayout (Set::create7point0()), true },
        { "7.1", equalLayout (Set::create7point1()), true },
        { "5.1.2", equalLayout (Set::create5point1point2()), true },
        { "7.1.2 (10 channels)", equalLayout (Set::create7point1point2()), false },
        { "mono to stereo", { { Set::mono() }, { Set::stereo() } }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (instance->checkBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST (HostedBridge, PassesAudioThroughUnchanged)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, sample (random));

        const auto original = buffer;
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), 512 * sizeof (float)), 0);
    }

    instance->releaseResources();
}

TEST (HostedBridge, SavesItsIdInTheExactBlobAndRestoresItIntoAnotherInstance)
{
    const auto first = load();
    const auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto blob = componentState (*first);
    ASSERT_GE (blob.getSize(), 116u);

    const auto id = savedId (blob);
    ASSERT_EQ (id.length(), 32);
    ASSERT_TRUE (id.containsOnly ("0123456789abcdef"));

    const auto expectedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <SonderineBridge id=\"" + id + "\" role=\"live\"/>";
    ASSERT_EQ (expectedText.length(), 107);
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    EXPECT_EQ (std::memcmp (bytes, "VC2!\x6b\x00\x00\x00", 8), 0);
    EXPECT_EQ (std::memcmp (bytes + 8, expectedText.toRawUTF8(), 107), 0);
    EXPECT_EQ (bytes[115], 0);

    // Two instances hold different ids; a restore gives the second the first's.
    EXPECT_NE (savedId (componentState (*second)), id);

    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    second->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    EXPECT_EQ (savedId (componentState (*second)), id);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI messageThread;
    return RUN_ALL_TESTS();
}
