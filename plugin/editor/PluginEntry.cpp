#include "editor/PluginEntry.h"

#include "editor/PluginEditor.h"

namespace bridge
{

std::unique_ptr<BridgeProcessor> makeBridge()
{
    return std::make_unique<BridgeProcessor> (
        [] (juce::AudioProcessor& processor, std::unique_ptr<EditorFeed> feed) -> juce::AudioProcessorEditor* {
            return new BridgeEditor (processor, std::move (feed));
        });
}

} // namespace bridge

// The plug-in's entry point, which every format's wrapper calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return bridge::makeBridge().release();
}
