/*
 * Plays a set of plug-in tracks against one transport on a single thread, keeping pace with the
 * monotonic clock. run() loads the tracks, then play() repeats one cycle: apply the script actions
 * that are due, pick a block length, serve the message loop until the block is due, process the
 * tracks and advance the transport. An offline render goes through the same cycle without waiting
 * and leaves the host clock where it was. finish() and the JSON report come last, once no more
 * blocks are processed.
 */
#include "HostLoop.h"

#include "Clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace host
{

namespace
{
    constexpr std::int64_t nanosPerMilli = 1'000'000;

    /** How long editors are shown before the end, so they paint while audio still flows. */
    constexpr double editorSeconds = 0.6;

    // The deadline is absolute, so a sleep cut short by a signal is restarted with the same value
    // and adds no delay.
    void sleepUntil (std::int64_t deadlineNs) noexcept
    {
        timespec deadline { static_cast<time_t> (deadlineNs / 1'000'000'000), static_cast<long> (deadlineNs % 1'000'000'000) };
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0)
        {
        }
    }

    // One SplitMix64 step: the state moves by a fixed odd increment and a mixed copy is returned,
    // so equal seeds give equal sequences.
    std::uint64_t splitMix (std::uint64_t& state) noexcept
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }
} // namespace

// The seed is a constant, so random block sizes are drawn in the same sequence on each run.
HostLoop::HostLoop (Options optionsToUse, bool canShowEditorsOnDisplay)
    : options (std::move (optionsToUse)), transport (options.rate), canShowEditors (canShowEditorsOnDisplay),
      randomState (0x5eed'b10c'5u)
{
}

HostLoop::~HostLoop()
{
    // Editors belong to the plug-in instances, so they are closed before the tracks go.
    snapshot.closeAll();
    tracks.clear();
}

// Checks the plug-in, the input recording and the output folder before making a track, so those
// failures leave no tracks behind. `tracks` keeps the order of options.tracks, which lets a
// script's track number serve as an index into it.
HostLoop::Status HostLoop::createTracks (std::string& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (fromUtf8 (options.pluginPath));
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName().toStdString();
        return LoadFailed;
    }

    // Loaded once and handed to each track's Signal; it stays null for the generated signals.
    Signal::Recording recording;
    if (options.signal == SignalKind::File)
        if ((recording = Signal::loadRecording (options.inputFile, error)) == nullptr)
            return UsageError;

    if (! options.outDir.empty() && ! juce::File (fromUtf8 (options.outDir)).createDirectory())
    {
        error = "cannot create " + options.outDir;
        return UsageError;
    }

    for (std::size_t i = 0; i < options.tracks.size(); ++i)
    {
        Track::Setup setup;
        setup.index = static_cast<int> (i);
        setup.name = options.tracks[i];
        setup.rate = options.rate;
        setup.block = options.block;
        setup.channels = options.channels;
        setup.signal = Signal (options.signal, setup.index, options.rate, recording);
        setup.stateIn = options.stateIn;
        setup.outDir = options.outDir;

        // Each track is made from the first description found, even when the bundle holds several.
        auto track = Track::create (*found[0], std::move (setup), transport, error);
        if (track == nullptr)
            return LoadFailed;
        tracks.push_back (std::move (track));
    }
    return Done;
}

HostLoop::Status HostLoop::run (std::string& error)
{
    if (const auto status = createTracks (error); status != Done)
        return status;

    play();
    finish();

    if (! options.outDir.empty() && ! writeHostJson())
    {
        error = "cannot write " + options.outDir + "/host.json";
        return UsageError;
    }
    return Done;
}

// `next` walks the script once, which relies on it being sorted by time. At 48000 Hz with a 1 s
// lead-in and 10 s of run time, the lead-in ends at frame 48000 and the run at 528000, the editors
// open 28800 frames before that at 499200, and an action at 2.5 s falls on frame 168000.
void HostLoop::play()
{
    const std::int64_t leadFrames = std::llround (options.leadIn * options.rate);
    const std::int64_t endFrame = leadFrames + std::llround (options.seconds * options.rate);
    const auto editorFrame = std::max<std::int64_t> (0, endFrame - std::llround (editorSeconds * options.rate));
    auto editorsPending = ! options.pngDir.empty() && canShowEditors;
    const auto frameOf = [&] (const Action& action) -> std::int64_t { return leadFrames + std::llround (action.at * options.rate); };
    std::size_t next = 0;

    paceStartNs = lastDispatchNs = monotonicNanoseconds();
    paceClock = 0;

    while (clock < endFrame)
    {
        // An offline render runs before the actions written after it.
        while (offlineLeft == 0 && next < options.script.size() && frameOf (options.script[next]) <= clock)
            apply (options.script[next++]);

        if (editorsPending && clock >= editorFrame)
        {
            editorsPending = false;
            for (const auto& track : tracks)
                if (auto* plugin = track->plugin())
                    snapshot.open (*plugin, track->report().index);
        }

        // Cut the block at the next thing that happens, so each action
        // lands exactly on its frame and no block spans a loop wrap.
        std::int64_t limit = endFrame - clock;
        // Offline, the script need not cut the block, since `clock` stands still and no further
        // action falls due. In real time the due actions have already been applied, so the
        // distance to the next one is at least one frame.
        if (offlineLeft > 0)
            limit = offlineLeft;
        else if (next < options.script.size())
            limit = std::min (limit, frameOf (options.script[next]) - clock);
        if (editorsPending)
            limit = std::min (limit, editorFrame - clock);

        // Kept in a local because offlineLeft changes below, and the whole block must be treated
        // one way.
        const auto offline = offlineLeft > 0;
        // The length startBlock() returns, not the one requested, goes to the tracks, the
        // transport and the counters alike, so they stay in step.
        const auto frames = transport.startBlock (static_cast<int> (std::min<std::int64_t> (nextBlockSize(), limit)));

        if (offline)
            dispatchMessages (0);
        else
            waitForBlockStart();

        for (const auto& track : tracks)
            track->process (frames, transport.isPlaying(), offline);

        transport.advance (frames);

        // Real-time blocks move the host clock, offline ones only use up offlineLeft. The last of
        // those lands on exactly 0, as the length requested is capped by what is left.
        if (! offline)
            clock += frames;
        else if ((offlineLeft -= frames) == 0)
            setOffline (false);
    }
}

void HostLoop::apply (const Action& action)
{
    using Kind = Action::Kind;
    // Relies on parseOptions() having refused track numbers that do not exist. A removed track
    // keeps its slot in the vector, so the indexes of the others do not shift.
    const auto trackAt = [this] (int index) -> Track& { return *tracks[static_cast<std::size_t> (index)]; };

    switch (action.kind)
    {
        case Kind::Play:     transport.play(); break;
        case Kind::Stop:     transport.stop(); break;
        case Kind::Relocate: transport.relocate (action.value); break;
        case Kind::Loop:     transport.setLoop (action.value, action.end); break;
        case Kind::NoLoop:   transport.clearLoop(); break;
        case Kind::Tempo:    transport.setTempo (action.value); break;
        case Kind::TimeSig:  transport.setTimeSignature (action.numerator, action.denominator); break;
        case Kind::Record:   transport.setRecording (action.on); break;
        case Kind::Rename:   trackAt (action.track).rename (action.name); break;
        case Kind::Remove:
            // The editor belongs to the instance and must go first.
            snapshot.close (action.track);
            trackAt (action.track).remove();
            break;
        case Kind::Save:
            for (const auto& track : tracks)
                track->saveState();
            break;
        case Kind::Reset:
            for (const auto& track : tracks)
                track->reset();
            break;
        case Kind::Prepare:
            for (const auto& track : tracks)
                track->prepare (action.value);
            break;
        case Kind::Offline:
            // At least one frame: a render so short that it rounds to 0 would otherwise set the
            // tracks offline without a block to bring them back.
            offlineLeft = std::max<std::int64_t> (1, std::llround (action.value * options.rate));
            setOffline (true);
            break;
    }
}

// With a block of 512 the remainder is 0 to 511, which gives 1 to 512 frames. The added 1 matters,
// as a block of zero frames would not move the loop forward.
int HostLoop::nextBlockSize() noexcept
{
    if (! options.randomBlocks)
        return options.block;
    return 1 + static_cast<int> (splitMix (randomState) % static_cast<std::uint64_t> (options.block));
}

void HostLoop::waitForBlockStart()
{
    // Counted from the pace origin rather than from the previous block, so rounding does not build
    // up: 512 frames at 48000 Hz are due 10666667 ns after it.
    const auto deadline = paceStartNs + static_cast<std::int64_t> (std::llround (static_cast<double> (clock - paceClock) * 1e9 / options.rate));

    // The message loop gets the time left before the block, in slices short
    // enough not to make the block late. When blocks are too short to leave
    // such a slice, it still runs every few milliseconds: a late block is
    // caught up by the ones after it, as every deadline is absolute.
    for (auto now = monotonicNanoseconds(); deadline - now > 3 * nanosPerMilli; now = monotonicNanoseconds())
        dispatchMessages (1);

    if (monotonicNanoseconds() - lastDispatchNs > 5 * nanosPerMilli)
        dispatchMessages (0);

    sleepUntil (deadline);
}

void HostLoop::dispatchMessages (int milliseconds)
{
    // When rendering offline the loop runs between blocks at most every 20 ms:
    // with nothing to do it sleeps a millisecond.
    if (milliseconds == 0 && offlineLeft > 0 && monotonicNanoseconds() - lastDispatchNs < 20 * nanosPerMilli)
        return;

    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    // Taken after the loop returns, so the gaps measured from it leave out the time spent on
    // messages.
    lastDispatchNs = monotonicNanoseconds();
}

void HostLoop::setOffline (bool offline)
{
    for (const auto& track : tracks)
        track->setNonRealtime (offline);

    if (! offline)
    {
        // Real time resumes from here: the next block starts now.
        offlineLeft = 0;
        paceStartNs = monotonicNanoseconds();
        paceClock = clock;
    }
}

// The windows are read and closed before Track::finish() is called on the tracks they show.
void HostLoop::finish()
{
    if (snapshot.isOpen())
        snapshot.writeAll (options.pngDir);
    snapshot.closeAll();

    for (const auto& track : tracks)
        track->finish();
}

bool HostLoop::writeHostJson() const
{
    juce::Array<juce::var> list;
    for (const auto& track : tracks)
    {
        const auto& r = track->report();
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("index", r.index);
        entry->setProperty ("name", fromUtf8 (r.name));
        entry->setProperty ("id", fromUtf8 (r.id));
        entry->setProperty ("frames", static_cast<juce::int64> (r.frames));
        entry->setProperty ("playedFrames", static_cast<juce::int64> (r.playedFrames));
        entry->setProperty ("removed", r.removed);
        entry->setProperty ("removeMs", r.removeMs);
        entry->setProperty ("passThroughExact", r.passThroughExact);
        // release() hands the object to the var, which counts references and frees it with the
        // last one.
        list.add (juce::var (entry.release()));
    }

    const auto text = juce::JSON::toString (juce::var (list), false) + "\n";
    return juce::File (fromUtf8 (options.outDir)).getChildFile ("host.json").replaceWithText (text);
}

std::string HostLoop::summary() const
{
    std::string text;
    for (const auto& track : tracks)
    {
        const auto& r = track->report();
        text += r.name + ": " + std::to_string (r.frames) + " frames, " + std::to_string (r.playedFrames) + " played, "
              + (r.passThroughExact ? "pass-through exact" : "pass-through NOT exact") + (r.removed ? ", removed" : "") + "\n";
    }
    return text;
}

} // namespace host
