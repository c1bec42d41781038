/*
 * Takes one plug-in instance from loading to destruction and keeps a report that outlives it.
 * create builds the track in a fixed order and hands it out only when each required step
 * succeeded; process then feeds a block, compares the result with a copy of the input and logs
 * both audio and timing. remove, finish and the destructor all end in closeInstance. A null
 * instance marks a closed track, on which the calls that need a plug-in do nothing.
 */
#include "Track.h"

#include "Clock.h"

#include <chrono>
#include <cstring>

namespace host
{

namespace
{
    juce::AudioChannelSet channelSetOf (int channels)
    {
        // JUCE 7 maps no discrete set of 8 to a VST3 arrangement: 7.1 it is.
        return channels == 1 ? juce::AudioChannelSet::mono()
             : channels == 2 ? juce::AudioChannelSet::stereo()
                             : juce::AudioChannelSet::create7point1();
    }

    // Compares bits, not values: 0.0 and -0.0 count as different, while identical NaN patterns
    // count as equal.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int frames) noexcept
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), static_cast<std::size_t> (frames) * sizeof (float)) != 0)
                return false;
        return true;
    }

    // Restoring and saving share this naming, so one run's output folder can serve as the next
    // run's state folder.
    juce::File stateFile (const std::string& folder, int index)
    {
        return juce::File (folder).getChildFile (juce::String (index) + ".state");
    }
} // namespace

std::string cutTrackName (const std::string& name)
{
    if (name.size() <= maxTrackNameBytes)
        return name;

    // name[length] is the first byte dropped. If a two-byte character occupies bytes 126 and 127,
    // byte 127 is a continuation, so the cut moves back to 126 and drops the whole character.
    auto length = maxTrackNameBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (length > 0 && (static_cast<unsigned char> (name[length]) & 0xc0) == 0x80)
        --length;
    return name.substr (0, length);
}

// Unwraps two layers: the host's binary XML, then the base64 text inside it, which is binary XML
// again. A layer that does not parse gives an empty id.
std::string bridgeIdOf (const juce::MemoryBlock& hostState)
{
    // The host's wrapper keeps the plug-in's own blob, base64, in "IComponent".
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    const auto* component = wrapper == nullptr ? nullptr : wrapper->getChildByName ("IComponent");
    if (component == nullptr)
        return {};

    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (component->getAllSubText()))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    if (xml == nullptr || ! xml->hasTagName ("SonderineBridge"))
        return {};
    return xml->getStringAttribute ("id").toStdString();
}

Track::Track (Setup setupToUse) : setup (std::move (setupToUse))
{
    summary.index = setup.index;
    summary.name = cutTrackName (setup.name);
}

std::unique_ptr<Track> Track::create (const juce::PluginDescription& description, Setup setup,
                                      juce::AudioPlayHead& playHead, std::string& error)
{
    std::unique_ptr<Track> track (new Track (std::move (setup)));
    // The argument has been moved from, so the settings are read from the track's own copy from
    // here on.
    const auto& s = track->setup;

    juce::VST3PluginFormat format;
    juce::String loadError;
    track->instance = format.createInstanceFromDescription (description, s.rate, s.block, loadError);
    if (track->instance == nullptr)
    {
        error = "cannot load the plug-in: " + loadError.toStdString();
        return nullptr;
    }

    track->rename (s.name);

    if (! s.stateIn.empty())
    {
        juce::MemoryBlock saved;
        // A state file that is absent or unreadable is not an error; the instance just keeps the
        // state it was created with.
        if (stateFile (s.stateIn, s.index).loadFileAsData (saved))
            track->instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    }

    // The layout has to be settled before prepareToPlay, since JUCE expects bus changes only while
    // the processor is not prepared.
    const auto set = channelSetOf (s.channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! track->instance->setBusesLayout (layout))
    {
        error = "the plug-in refuses " + std::to_string (s.channels) + " channels in and out";
        return nullptr;
    }

    track->instance->setPlayHead (&playHead);
    track->instance->prepareToPlay (s.rate, s.block);
    // Sized once for the largest block, so process can work on shorter views without resizing.
    track->input.setSize (s.channels, s.block);
    track->sent.setSize (s.channels, s.block);

    if (! s.outDir.empty() && ! track->openFiles())
    {
        error = "cannot write the files of track " + std::to_string (s.index) + " in " + s.outDir;
        return nullptr;
    }

    return track;
}

Track::~Track()
{
    // Also runs when create gives up halfway; after remove or finish there is nothing left to
    // close.
    closeInstance();
}

bool Track::openFiles()
{
    const auto base = setup.outDir + "/" + std::to_string (setup.index);
    sentWav = std::make_unique<FloatWav> (base + ".sent.wav", static_cast<std::uint32_t> (std::lround (setup.rate)), setup.channels);
    blockTimes = std::make_unique<BlockTimes> (base);
    return sentWav->isOpen() && blockTimes->isOpen();
}

void Track::process (int frames, bool playing, bool offline)
{
    if (instance == nullptr)
        return;

    setup.signal.fill (input, frames);
    // Copied before the call because processBlock works in place and overwrites the input.
    for (int c = 0; c < setup.channels; ++c)
        sent.copyFrom (c, 0, input, c, 0, frames);

    // A view of exactly `frames` samples over the announced-size buffer.
    juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), setup.channels, frames);
    midi.clear();

    // Only processBlock sits between the two clock readings, so generating, comparing and writing
    // audio do not count towards its time.
    const auto startNs = monotonicNanoseconds();
    instance->processBlock (block, midi);
    const auto endNs = monotonicNanoseconds();

    // One differing block settles the verdict for the whole run; nothing sets the flag back to
    // true.
    if (! sameSamples (block, sent, frames))
        summary.passThroughExact = false;

    if (sentWav != nullptr)
        sentWav->append (sent, frames);
    // Must come before the frame count grows, as it logs where the block starts: with blocks of
    // 512, the third is logged at 1024.
    if (blockTimes != nullptr)
        blockTimes->record (summary.frames, frames, startNs, endNs);

    summary.frames += frames;
    if (playing && ! offline)
        summary.playedFrames += frames;
}

void Track::rename (const std::string& newName)
{
    // The report takes the new name even when the instance is already gone.
    summary.name = cutTrackName (newName);
    if (instance == nullptr)
        return;

    juce::AudioProcessor::TrackProperties properties;
    properties.name = juce::String::fromUTF8 (summary.name.data(), static_cast<int> (summary.name.size()));
    instance->updateTrackProperties (properties);
}

void Track::setNonRealtime (bool offline)
{
    if (instance != nullptr)
        instance->setNonRealtime (offline);
}

bool Track::saveState()
{
    if (instance == nullptr || setup.outDir.empty())
        return false;

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // Refreshes the reported id from the same state that goes to disk.
    summary.id = bridgeIdOf (state);
    return stateFile (setup.outDir, setup.index).replaceWithData (state.getData(), state.getSize());
}

void Track::reset()
{
    if (instance != nullptr)
        instance->reset();
}

void Track::prepare (double rate)
{
    if (instance == nullptr)
        return;
    // Ends the previous preparation before the new one begins.
    instance->releaseResources();
    instance->prepareToPlay (rate, setup.block);
}

void Track::remove()
{
    // Tells a removal mid-session from a normal finish, since both leave the instance null.
    summary.removed = true;
    const auto started = std::chrono::steady_clock::now();
    // The measured time spans all of closeInstance, including the last state read and the closing
    // of the files.
    closeInstance();
    summary.removeMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
}

void Track::finish()
{
    // Needs a live instance, so it has to precede closeInstance.
    saveState();
    closeInstance();
}

void Track::closeInstance()
{
    if (instance != nullptr)
    {
        // The id can only be read while the instance lives, so it is fetched last thing before the
        // release, even when no state is saved to disk.
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        summary.id = bridgeIdOf (state);
        instance->releaseResources();
        instance.reset();
    }

    // Outside the check above, so the files are closed whether or not an instance was still there;
    // a repeated call changes nothing.
    sentWav.reset();
    blockTimes.reset();
}

} // namespace host
