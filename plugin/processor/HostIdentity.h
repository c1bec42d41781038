#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <string_view>

namespace bridge
{

/** The plug-in format word of the Identity: "clap" for an instance the CLAP
    wrapper made, "au" under the Audio Unit (version 2) wrapper, and "vst3"
    under the VST3 wrapper and every other. Any thread; allocates. */
std::string formatWord (bool madeByClap, juce::AudioProcessor::WrapperType wrapper);

/** The host name for a framework host description: the few hosts whose
    description is not their product name are renamed, every other
    recognised host keeps its description, and an unrecognised one ("Unknown")
    gives the empty text. Any thread; allocates. */
std::string hostNameFor (std::string_view description);

/** The host name of the Identity: the name a VST3 host gave for itself when
    there is one, otherwise the name the framework recognises the host by.
    Message thread; allocates. */
std::string hostName (const std::string& vst3HostName);

/** The track name in the host's track properties, empty when the host gave
    none. JUCE 8.0.5 made the name a std::optional; this reads both forms, so
    the processor builds against either. Any thread; allocates. */
template <typename Properties>
juce::String trackNameOf (const Properties& properties)
{
    if constexpr (requires { properties.name.has_value(); })
        return properties.name.value_or (juce::String());
    else
        return properties.name;
}

/** How the host learns that the saved state changed when the application
    assigned a new id. VST3 hosts mark the project unsaved on a non-parameter
    state change. JUCE's Audio Unit wrapper passes on only latency, parameter
    and program changes, so under it the program-changed flag is raised too:
    the wrapper then announces the present preset anew, which AU hosts take as
    a change to save. Any thread; allocates nothing. */
juce::AudioProcessor::ChangeDetails savedStateChange (juce::AudioProcessor::WrapperType wrapper) noexcept;

/** UTF-8 for the UTF-16 text in `text`, up to its first zero or the end of
    the span, whichever comes first. An unpaired surrogate becomes U+FFFD, so
    the result is always valid UTF-8. Any thread; allocates. */
std::string utf8FromUtf16 (const char16_t* text, std::size_t maxLength);

} // namespace bridge
