/*
 * Puts the id and a fixed role into one XML element, then has JUCE encode that element as the
 * binary blob the host stores.
 */
#include "processor/SavedState.h"

#include "proto/SavedStateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace bridge
{

void writeSavedState (juce::MemoryBlock& destination, const std::string& id)
{
    juce::XmlElement element (savedStateTag);
    element.setAttribute ("id", juce::String::fromUTF8 (id.data(), static_cast<int> (id.size())));
    element.setAttribute ("role", "live");
    juce::AudioProcessor::copyXmlToBinary (element, destination);
}

} // namespace bridge
