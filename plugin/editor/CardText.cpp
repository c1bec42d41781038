/*
 * Picks the title and detail line of the status card for a link view. cardTextFor() chooses by
 * state; Searching also checks the view's reason, and Refused leaves the wording to refusal(). The
 * two connected states add the application's version through versionSuffix(). Nothing is kept
 * between calls, so equal views give equal texts.
 */
#include "editor/CardText.h"

namespace bridge
{

namespace
{
    juce::String fromUtf8 (const std::string& text)
    {
        // The size goes along as a count of bytes, not characters: a name with accented letters
        // has more bytes than letters.
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    /** " 2.0" after a name when the application's version is known; nothing,
        not even the space, when it is not. */
    juce::String versionSuffix (const std::string& appVersion)
    {
        return appVersion.empty() ? juce::String() : " " + fromUtf8 (appVersion);
    }

    CardText refusal (const std::string& reason)
    {
        if (reason == "format")
            return { "Sonderine cannot measure this format", "It measures mono and stereo tracks for now." };

        if (reason == "limit")
            return { "Sonderine is measuring as many Bridges as it can",
                     "Remove the Bridge from another track to measure this one." };

        // An unknown reason is shown word for word, so a new one still reaches the user. An empty
        // reason leaves "Reason: " with nothing after it.
        return { "Sonderine refused this Bridge", "Reason: " + fromUtf8 (reason) };
    }
} // namespace

CardText cardTextFor (const Link::View& view)
{
    switch (view.state)
    {
        case Link::State::Starting:
            return { "Starting", "Waiting for the host to start the plugin." };
        case Link::State::Searching:
            // The reason counts here only while searching. lookOf() in the editor makes the same
            // test, and both must agree or the waiting ring would stand beside the sandbox
            // message.
            if (view.reason == sandboxReason)
                return { "The host's sandbox blocks Sonderine", "This host keeps its plug-ins from reaching it." };
            return { "Sonderine is not open", "Open Sonderine to measure this track." };
        case Link::State::AppOutdated:
            return { "Sonderine is out of date", "Update Sonderine to use this Bridge." };
        case Link::State::BridgeOutdated:
            return { "This Bridge is out of date", "Open Sonderine to update the Bridge." };
        case Link::State::Failed:
            return { "Could not connect to Sonderine", "Trying again shortly." };
        case Link::State::Refused:
            return refusal (view.reason);
        case Link::State::Connected:
            return { "Connected to Sonderine" + versionSuffix (view.appVersion),
                     "Start a live session in Sonderine to measure this track." };
        case Link::State::Measuring:
            return { "Sonderine is measuring this track",
                     "Connected to Sonderine" + versionSuffix (view.appVersion) + ". Its audio goes out as it plays." };
    }

    return {};
}

} // namespace bridge
