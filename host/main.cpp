// bridge-host: plays audio through instances of the built VST3 plug-in in
// real time, one per track, like a DAW without a window.

#include "Options.h"
#include "Session.h"

#include <cstdio>

int main (int argc, char** argv)
{
    std::string error;
    auto options = host::parseOptions (std::vector<std::string> (argv + 1, argv + argc), error);
    if (! options)
    {
        std::fprintf (stderr, "bridge-host: %s\n%s", error.c_str(), host::usage());
        return host::Session::UsageError;
    }

    // Without a display the editors are silently not drawn.
    const auto canShowEditors = ! options->pngDir.empty() && host::EditorSnapshot::prepareDisplay();

    const juce::ScopedJuceInitialiser_GUI messageThread;
    host::Session session (std::move (*options), canShowEditors);
    const auto status = session.run (error);

    if (status != host::Session::Done)
    {
        std::fprintf (stderr, "bridge-host: %s\n", error.c_str());
        return status;
    }

    std::fputs (session.summary().c_str(), stdout);
    return status;
}
