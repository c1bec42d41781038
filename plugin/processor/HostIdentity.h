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

/** UTF-8 for the UTF-16 text in `text`, up to its first zero or the end of
    the span, whichever comes first. An unpaired surrogate becomes U+FFFD, so
    the result is always valid UTF-8. Any thread; allocates. */
std::string utf8FromUtf16 (const char16_t* text, std::size_t maxLength);

} // namespace bridge
