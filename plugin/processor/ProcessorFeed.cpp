/*
 * Answers each question from the plug-in window with a direct call to the processor, keeping no
 * copy of its own.
 */
#include "processor/ProcessorFeed.h"

#include "processor/PluginProcessor.h"

namespace bridge
{

Link::View ProcessorFeed::currentView() const { return processor.getLink().currentView(); }

juce::String ProcessorFeed::getTrackName() const { return processor.getTrackName(); }

float ProcessorFeed::takeMeterPeak() { return processor.takeMeterPeak(); }

} // namespace bridge
