#pragma once

#include "BlockTimes.h"
#include "FloatWav.h"
#include "Options.h"
#include "Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host
{

/** The longest track name in bytes passed to an instance. JUCE 7's VST3
    hosting copies the name into a fixed 128-character buffer on its way to
    the plug-in's wrapper and overruns it from 128 on. */
constexpr std::size_t maxTrackNameBytes = 127;

/** `name` cut to at most maxTrackNameBytes without splitting a UTF-8 sequence. */
std::string cutTrackName (const std::string& name);

/** The bridge id in a saved state of the hosted plug-in, or empty. */
std::string bridgeIdOf (const juce::MemoryBlock& hostState);

/** What the host knows about a track at the end. */
struct TrackReport
{
    int index = 0;
    std::string name;
    std::string id;
    std::int64_t frames = 0;
    std::int64_t playedFrames = 0;
    bool removed = false;
    double removeMs = 0.0; ///< how long the instance took to go, when removed
    bool passThroughExact = true;
};

/** One track: a plug-in instance, the audio fed into it and the files that
    record what it was given. Every method runs on the host thread, never
    during another instance call. */
class Track
{
public:
    struct Setup
    {
        int index = 0;
        std::string name;
        double rate = 48000.0;
        int block = 512;
        int channels = 2;
        Signal signal { SignalKind::Silence, 0, 48000.0 };
        std::string stateIn; ///< folder of <index>.state files to restore; none when empty
        std::string outDir;  ///< folder for this track's files; none when empty
    };

    /** Creates the instance, names the track, restores its state when a
        saved one exists, sets an equal layout of `channels` and prepares it.
        Nothing, with `error` set, when the plug-in cannot be loaded or
        refuses the layout. Allocates. */
    static std::unique_ptr<Track> create (const juce::PluginDescription& plugin, Setup setup,
                                          juce::AudioPlayHead& playHead, std::string& error);

    ~Track();

    /** Feeds the next `frames` (at most the announced block) through the
        instance, checks that they came back unchanged, and records them.
        `playing` and `offline` only count played frames. Allocates only the
        first time the files grow their buffers. */
    void process (int frames, bool playing, bool offline);

    /** Gives the track a new name (cut below 128 bytes). */
    void rename (const std::string& newName);

    /** Tells the instance whether blocks now come faster than real time. */
    void setNonRealtime (bool offline);

    /** Calls the instance's reset(), as a host does on a relocation. */
    void reset();

    /** Prepares the instance again at `rate` with the same block, as a host
        does when the project's format changes mid-stream. */
    void prepare (double rate);

    /** Writes the instance's state to <out>/<index>.state; false without an
        out folder or when the write fails. */
    bool saveState();

    /** Destroys the instance mid-session (it says goodbye to its peer);
        the files written so far stay. */
    void remove();

    /** Saves the state when there is an out folder, then destroys the instance. */
    void finish();

    bool isRemoved() const noexcept { return instance == nullptr; }
    juce::AudioPluginInstance* plugin() const noexcept { return instance.get(); }
    const TrackReport& report() const noexcept { return summary; }

private:
    explicit Track (Setup setup);
    bool openFiles();
    void closeInstance();

    Setup setup;
    TrackReport summary;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> sent;
    juce::MidiBuffer midi;
    std::unique_ptr<FloatWav> sentWav;
    std::unique_ptr<BlockTimes> blockTimes;
};

} // namespace host
