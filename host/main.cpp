// bridge-host: plays audio through instances of the built VST3 plug-in in
// real time, one per track, like a DAW without a window.

#include "Options.h"
#include "HostLoop.h"

#include <cstdio>

namespace
{
/** The script as run, beside host.json: bridge-e2e-report marks each action
    on its picture of the run, at the lead-in plus its time. */
juce::String scriptJson (const host::Options& options)
{
    juce::Array<juce::var> actions;
    for (const auto& action : options.script)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("at", action.at);
        item->setProperty ("kind", host::actionWord (action.kind));
        using Kind = host::Action::Kind;
        switch (action.kind)
        {
            case Kind::Loop:     item->setProperty ("value", action.value); item->setProperty ("end", action.end); break;
            case Kind::TimeSig:  item->setProperty ("numerator", action.numerator); item->setProperty ("denominator", action.denominator); break;
            case Kind::Record:   item->setProperty ("on", action.on); break;
            case Kind::Rename:   item->setProperty ("track", action.track); item->setProperty ("name", juce::String::fromUTF8 (action.name.c_str())); break;
            case Kind::Remove:   item->setProperty ("track", action.track); break;
            case Kind::Relocate:
            case Kind::Tempo:
            case Kind::Offline:
            case Kind::Prepare:  item->setProperty ("value", action.value); break;
            case Kind::Play:
            case Kind::Stop:
            case Kind::NoLoop:
            case Kind::Save:
            case Kind::Reset:    break;
        }
        actions.add (juce::var (item));
    }
    auto* script = new juce::DynamicObject();
    script->setProperty ("leadIn", options.leadIn);
    script->setProperty ("actions", actions);
    return juce::JSON::toString (juce::var (script), true) + "\n";
}
} // namespace

int main (int argc, char** argv)
{
    std::string error;
    auto options = host::parseOptions (std::vector<std::string> (argv + 1, argv + argc), error);
    if (! options)
    {
        std::fprintf (stderr, "bridge-host: %s\n%s", error.c_str(), host::usage());
        return host::HostLoop::UsageError;
    }
    if (options->help)
    {
        std::fputs (host::usage(), stdout);
        return 0;
    }

    // Without a display the editors are silently not drawn.
    const auto canShowEditors = ! options->pngDir.empty() && host::EditorSnapshot::prepareDisplay();

    const juce::ScopedJuceInitialiser_GUI messageThread;
    const auto outDir = options->outDir;
    const auto script = scriptJson (*options);
    host::HostLoop loop (std::move (*options), canShowEditors);
    const auto status = loop.run (error);

    if (status != host::HostLoop::Done)
    {
        std::fprintf (stderr, "bridge-host: %s\n", error.c_str());
        return status;
    }

    const auto scriptFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (outDir.c_str())).getChildFile ("script.json");
    if (! outDir.empty() && ! scriptFile.replaceWithText (script))
    {
        std::fprintf (stderr, "bridge-host: cannot write %s/script.json\n", outDir.c_str());
        return host::HostLoop::UsageError;
    }

    std::fputs (loop.summary().c_str(), stdout);
    return status;
}
