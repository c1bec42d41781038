#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** One run of the headless host with the built plug-in, in the environment
    of this process (so it finds whatever discovery file the test planted),
    writing into a temporary folder. Stopped by its pid only. */
struct HostRun
{
    /** Runs the host with `args` after the plug-in and output options and
        waits for it, at most `limitSeconds` (it is killed after that). */
    explicit HostRun (const std::vector<std::string>& args, int limitSeconds = 60);
    ~HostRun();

    bool endedInTime = false;
    int exitStatus = -1;
    std::string dir;
    juce::var tracks; ///< host.json: one object per track
};
