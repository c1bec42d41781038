#include "processor/PluginProcessor.h"

namespace bridge
{

BridgeProcessor::BridgeProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

BridgeProcessor::~BridgeProcessor() = default;

const juce::String BridgeProcessor::getName() const { return "Sonderine Bridge"; }
void BridgeProcessor::prepareToPlay (double, int) {}
void BridgeProcessor::releaseResources() {}
void BridgeProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
double BridgeProcessor::getTailLengthSeconds() const { return 0.0; }
bool BridgeProcessor::acceptsMidi() const { return false; }
bool BridgeProcessor::producesMidi() const { return false; }
void BridgeProcessor::reset() {}
juce::AudioProcessorEditor* BridgeProcessor::createEditor() { return nullptr; }
bool BridgeProcessor::hasEditor() const { return false; }
int BridgeProcessor::getNumPrograms() { return 1; }
int BridgeProcessor::getCurrentProgram() { return 0; }
void BridgeProcessor::setCurrentProgram (int) {}
const juce::String BridgeProcessor::getProgramName (int) { return {}; }
void BridgeProcessor::changeProgramName (int, const juce::String&) {}
void BridgeProcessor::getStateInformation (juce::MemoryBlock&) {}
void BridgeProcessor::setStateInformation (const void*, int) {}

bool BridgeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();

    if (input.isDisabled() || input != output)
        return false;

    return input.size() <= 8;
}

} // namespace bridge

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new bridge::BridgeProcessor();
}
