#include "processor/PluginProcessor.h"

#include "proto/BridgeId.h"
#include "processor/HostIdentity.h"
#include "processor/PlayHead.h"
#include "processor/ProcessorFeed.h"
#include "capture/SampleCopy.h"
#include "processor/SavedState.h"
#include "proto/SavedStateReader.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace bridge
{

namespace
{
using proto::Host;

/** The peak of a block whose samples have not been measured yet. */
constexpr float notMeasured = -1.0f;

/** Denormals read and written as zeros while a block runs, exactly as
    juce::ScopedNoDenormals sets and restores the mode (the meter and the
    transport's comparisons depend on it), but inline where the mode lives in
    SSE's control register. Most hosts' audio threads already run in that
    mode: the register is then only read, as writing it stalls the processor
    for longer than a small block's copy takes. */
#if defined(__x86_64__) || defined(__i386__)
class NoDenormals
{
public:
    NoDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flushBoth) != flushBoth)
            _mm_setcsr (saved | flushBoth);
    }

    ~NoDenormals()
    {
        if ((saved & flushBoth) != flushBoth)
            _mm_setcsr (saved);
    }

    NoDenormals (const NoDenormals&) = delete;
    NoDenormals& operator= (const NoDenormals&) = delete;

private:
    static constexpr unsigned int denormalsAreZero = 0x0040;
    static constexpr unsigned int flushToZero = 0x8000;
    static constexpr unsigned int flushBoth = denormalsAreZero | flushToZero;
    const unsigned int saved;
};
#else
using NoDenormals = juce::ScopedNoDenormals;
#endif

bool anyNonZero (const juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    const auto n = buffer.getNumSamples();

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        // A NaN is not zero either.
        for (int i = 0; i < n; ++i)
            if (! (samples[i] == 0.0f))
                return true;
    }

    return false;
}
} // namespace

//==============================================================================
BridgeProcessor::BridgeProcessor (WindowMaker windowMaker, RandomBytes random)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      link (capture),
      makeWindow (std::move (windowMaker))
{
    link.setId (makeBridgeId (random));

    // Called on the session thread when the application assigns a new id: the
    // host learns on the message thread that the state must be saved again.
    link.idChanged.set ([this] { triggerAsyncUpdate(); });
}

BridgeProcessor::~BridgeProcessor()
{
    // Once set() returns, no call from the session thread can reach this object.
    link.idChanged.set (nullptr);
    cancelPendingUpdate();
}

void BridgeProcessor::handleAsyncUpdate()
{
    updateHostDisplay (savedStateChange (wrapperType));
}

//==============================================================================
const juce::String BridgeProcessor::getName() const { return "Sonderine Bridge"; }

void BridgeProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto channels = getTotalNumInputChannels();

    // Made and zero-filled here, before the capture's lock is taken. Nothing
    // may throw into the host: a ring the machine cannot hold leaves the
    // capture suspended, so that no block of the new format goes into the
    // ring of the old one, until a later prepare succeeds.
    std::unique_ptr<Ring> ring;
    try
    {
        ring = std::make_unique<Ring> (Ring::capacityFor (sampleRate, channels, maximumExpectedSamplesPerBlock));
    }
    catch (const std::exception&)
    {
    }

    if (ring != nullptr)
        capture.install (std::move (ring), { sampleRate, channels, maximumExpectedSamplesPerBlock });
    else
        capture.suspend();

    Link::Identity identity;
    identity.format = formatWord (is_clap, wrapperType);
    identity.hostName = hostName (vst3Host.getHostName());
    identity.name = getTrackName().toStdString();
    link.start (std::move (identity));
}

void BridgeProcessor::releaseResources() {}

void BridgeProcessor::reset()
{
    capture.markReset();
}

//==============================================================================
void BridgeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const NoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto channels = getTotalNumInputChannels();
    const auto host = readPlayHead (getPlayHead(), isNonRealtime());

    if (n <= 0)
        return;

    const auto block = planner.begin (capture, host, static_cast<std::uint32_t> (n), channels);

    // A buffer with fewer channels than the bus announces is never read
    // beyond its last channel: such a block is neither recorded nor metered.
    const auto readable = channels > 0 && channels <= buffer.getNumChannels();

    // The audio record's copy measures the block on the way; otherwise the
    // meter takes a pass of its own.
    auto peak = readable && capture.currentRing() != nullptr ? record (buffer, block) : notMeasured;

    // The stop's count is published only after its record is in the ring: a
    // reader that saw the count first would report the stop itself, ahead
    // of audio still in the rings, and then again from the record.
    if (block.stopEntered)
        capture.publishStop (block.stopSerial, block.stopFrame);

    // Last of what the session thread reads: seeing the block finished, it
    // finds the block's record.
    capture.publishFrames (block.frameAfter);

    if (! readable || buffer.hasBeenCleared())
        return;

    if (peak == notMeasured)
        peak = peakMagnitude (buffer.getArrayOfReadPointers(), channels, static_cast<std::size_t> (n));

    raiseMeter (peak);
}

// Inlined into the callback: called, it would have the block's plan written
// out to memory first, some twenty instructions more on every block.
__attribute__ ((always_inline)) inline float BridgeProcessor::record (const juce::AudioBuffer<float>& buffer,
                                                                      const BlockPlanner::Block& block) noexcept
{
    const auto channels = static_cast<int> (block.channels);
    const auto audible = [&] { return anyNonZero (buffer, channels); };
    auto& ring = *capture.currentRing();

    switch (planner.choose (block, capture.switches(), capture.sampleRate(), audible))
    {
        case BlockPlanner::Record::Audio:
        {
            auto peak = notMeasured;
            if (auto* at = ring.reserve (RecordType::Audio, audioRecordSize (block.frames, block.channels)))
            {
                storeRecordHeader (at, block.header());
                peak = interleaveWithPeak (reinterpret_cast<float*> (at + samplesFromHeader), buffer.getArrayOfReadPointers(),
                                           channels, block.frames);
                ring.commit();
            }
            // Remembered even when dropped: the reader sees the gap in the frame indexes.
            planner.remember (block);
            return peak;
        }

        case BlockPlanner::Record::Transport:
            // A transport record that does not fit is tried again with the next block.
            if (auto* at = ring.reserve (RecordType::TransportChange, recordHeaderSize))
            {
                storeRecordHeader (at, block.header());
                ring.commit();
                planner.remember (block);
            }
            return notMeasured;

        case BlockPlanner::Record::None:
            break;
    }
    return notMeasured;
}

void BridgeProcessor::raiseMeter (float peak) noexcept
{
    // A plain load and store: a peak that lands between the editor's exchange
    // and this store may be lost, which a meter can afford.
    if (peak > meterPeak.load (std::memory_order_relaxed))
        meterPeak.store (peak, std::memory_order_relaxed);
}

float BridgeProcessor::takeMeterPeak() noexcept
{
    return meterPeak.exchange (0.0f);
}

//==============================================================================
double BridgeProcessor::getTailLengthSeconds() const { return 0.0; }
bool BridgeProcessor::acceptsMidi() const { return false; }
bool BridgeProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* BridgeProcessor::createEditor()
{
    return makeWindow != nullptr ? makeWindow (*this, std::make_unique<ProcessorFeed> (*this)) : nullptr;
}

bool BridgeProcessor::hasEditor() const { return makeWindow != nullptr; }
int BridgeProcessor::getNumPrograms() { return 1; }
int BridgeProcessor::getCurrentProgram() { return 0; }
void BridgeProcessor::setCurrentProgram (int) {}
const juce::String BridgeProcessor::getProgramName (int) { return {}; }
void BridgeProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void BridgeProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    writeSavedState (destination, link.currentId());
}

void BridgeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto id = idFromSavedState (data, sizeInBytes))
        link.setId (std::move (*id));
}

//==============================================================================
juce::VST3ClientExtensions* BridgeProcessor::getVST3ClientExtensions() { return &vst3Host; }

void BridgeProcessor::updateTrackProperties (const TrackProperties& properties)
{
    {
        const std::lock_guard guard (nameLock);
        trackName = trackNameOf (properties);
    }
    // The lock is let go before the Link takes its own: they never nest.
    link.setName (getTrackName().toStdString());
}

juce::String BridgeProcessor::getTrackName() const
{
    const std::lock_guard guard (nameLock);
    return trackName;
}

bool BridgeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();

    if (input.isDisabled() || input != output)
        return false;

    return input.size() <= 8;
}

} // namespace bridge
