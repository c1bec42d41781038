#pragma once

#include "EditorSnapshot.h"
#include "Options.h"
#include "Track.h"
#include "Transport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host
{

/** The host loop: every track played through one transport in real time,
    the script applied between blocks, the files and the report written at
    the end. One thread does everything, the JUCE message loop included, so
    no prepare, state call or removal ever overlaps a processBlock. */
class HostLoop
{
public:
    /** What run() ended with, as the process's exit status. */
    enum Status
    {
        Done = 0,
        LoadFailed = 1,
        UsageError = 2,
    };

    /** `canShowEditors`: EditorSnapshot::prepareDisplay() succeeded. */
    HostLoop (Options options, bool canShowEditors);
    ~HostLoop();

    /** Loads the tracks, runs the lead-in and the script, and writes what
        the options ask for. Message thread; allocates. `error` says why
        when the status is not Done. */
    Status run (std::string& error);

    /** One line per track: name, frames, played frames, pass-through. */
    std::string summary() const;

private:
    Status createTracks (std::string& error);
    void play();
    void apply (const Action& action);
    int nextBlockSize() noexcept;
    void waitForBlockStart();
    void dispatchMessages (int milliseconds);
    void setOffline (bool offline);
    void finish();
    bool writeHostJson() const;

    Options options;
    Transport transport;
    std::vector<std::unique_ptr<Track>> tracks;
    EditorSnapshot snapshot;
    bool canShowEditors;

    /** Host time in frames: what ran in real time since the start, lead-in
        included. The script and the run's length are read in it; an offline
        render happens at one instant of it. */
    std::int64_t clock = 0;
    std::int64_t offlineLeft = 0;    ///< frames still to render offline; 0 when in real time
    std::int64_t paceClock = 0;      ///< the host time whose block started at paceStartNs
    std::int64_t paceStartNs = 0;
    std::int64_t lastDispatchNs = 0;
    std::uint64_t randomState;
};

} // namespace host
