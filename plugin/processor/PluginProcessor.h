#pragma once

#include "link/Link.h"
#include "capture/BlockPlanner.h"
#include "capture/Capture.h"
#include "processor/ClapProperties.h"
#include "processor/EditorFeed.h"
#include "processor/Vst3ExtensionsBase.h"
#include "proto/Host.h"
#include "proto/SecureRandom.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace bridge
{

/** The object the host creates for every instance on a track. It passes the
    track's audio through unchanged, copies each block into the capture rings
    for the capture's reader, and tells its Link who this bridge is.

    Threads: construction, prepare, state, track properties and destruction on
    the host's message thread; processBlock on the audio thread, which never
    locks, allocates or makes a system call. */
class BridgeProcessor : public juce::AudioProcessor,
                        public clap_juce_extensions::clap_properties,
                        private juce::AsyncUpdater,
                        public Vst3ExtensionsBase
{
public:
    /** Receives the host application's name from a VST3 host. */
    class Vst3Host : public juce::VST3ClientExtensions
    {
    public:
        ~Vst3Host() override;

        /** Asks the host's application object for its name and keeps it; a
            host without the interface, or whose answer fails, leaves the name
            as it was. Whatever thread the VST3 wrapper uses; allocates. */
        void setIHostApplication (Steinberg::FUnknown* host) override;

        /** A copy of the name the VST3 host gave, empty until it gives one.
            Any thread; allocates. */
        std::string getHostName() const;

    private:
        mutable std::mutex lock;
        std::string hostName;
    };

    /** Makes the window onto `processor` that shows `feed`. The window's
        layer sits above the processor: the plug-in's entry point passes this
        in (editor/PluginEntry). */
    using WindowMaker = std::function<juce::AudioProcessorEditor* (juce::AudioProcessor& processor,
                                                                    std::unique_ptr<EditorFeed> feed)>;

    /** An instance whose createEditor() opens what `makeWindow` makes (with
        none, it has no window), and whose bridge id comes from `random`.
        Message thread; allocates. */
    explicit BridgeProcessor (WindowMaker makeWindow = {}, RandomBytes random = secureRandomBytes);
    ~BridgeProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;
    void updateTrackProperties (const TrackProperties&) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==========================================================================
    /** The largest sample magnitude since the last call, leaving 0.
        Message thread (editor timer); never allocates. */
    float takeMeterPeak() noexcept;

    /** A copy of `trackName`, taken under `nameLock`: the name the host last
        reported for the track, empty when it gave none. Any thread but the
        audio thread; allocates. */
    juce::String getTrackName() const;

    /** The connection to the application, for its view and identity. */
    Link& getLink() noexcept { return link; }

    /** The rings, switches, marks and snapshot shared with the capture's
        reader (the session thread). */
    Capture& getCapture() noexcept { return capture; }

private:
    void handleAsyncUpdate() override;

    /** Writes the block's record, if it gets one; the peak of its samples
        when they were copied, notMeasured otherwise. */
    float record (const juce::AudioBuffer<float>&, const BlockPlanner::Block&) noexcept;
    void raiseMeter (float peak) noexcept;

    Capture capture;
    BlockPlanner planner;
    Vst3Host vst3Host;
    Link link;
    // The track's name as the host reported it: written by the host's track
    // properties, read by prepare (for the Identity) and the window's timer.
    // The lock is held only for a copy or an assignment, never with another.
    mutable std::mutex nameLock;
    juce::String trackName;
    std::atomic<float> meterPeak { 0.0f };
    const WindowMaker makeWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeProcessor)
};

} // namespace bridge
