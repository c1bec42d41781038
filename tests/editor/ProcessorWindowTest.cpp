// The window the host gets from the processor reads that processor: its
// track name, its meter peak and its Link's view.
#include "EditorSupport.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace
{
TEST (ProcessorWindow, ShowsTheProcessorsTrackMeterAndView)
{
    auto bridge = makeBridge();
    auto& processor = *bridge;
    ASSERT_TRUE (processor.hasEditor());

    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Bass DI";
    processor.updateTrackProperties (properties);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // A negative sample outside the first channel: the peak has to come from absolute values and
    // from both channels.
    block.setSample (1, 10, -0.1f); // -20 dBFS on the right channel
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    // Declared after `bridge`, so the window is destroyed before the processor it reads.
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
    auto* editor = dynamic_cast<BridgeEditor*> (window.get());
    ASSERT_NE (editor, nullptr);

    // The constructor's refresh already shows it all.
    EXPECT_EQ (editor->shownTrack(), "Bass DI");
    EXPECT_EQ (editor->shownView(), Link::View {}) << "a Link that was never prepared is Starting";
    EXPECT_NEAR (editor->shownMeter().level, 2.0f / 3.0f, 1.0e-5f);
    // The constructor's refresh took the 0.1, and no block has run since, so a second take finds
    // 0.
    EXPECT_EQ (processor.takeMeterPeak(), 0.0f) << "the window took the peak";

    properties.name = "Bass Amp";
    processor.updateTrackProperties (properties);
    // With no new block this refresh takes a peak of 0, so the level falls one step, from 0.6667
    // to 0.6533.
    editor->timerCallback();
    EXPECT_EQ (editor->shownTrack(), "Bass Amp");
    EXPECT_NEAR (editor->shownMeter().level, 2.0f / 3.0f - 1.0f / 75.0f, 1.0e-5f);
}

TEST (ProcessorWindow, SeveralWindowsOverOneProcessorComeAndGo)
{
    auto bridge = makeBridge();
    auto& processor = *bridge;

    for (int round = 0; round < 3; ++round)
    {
        // The window goes at the end of its round while the processor lives on, so the next round
        // shows that a new one can still be made.
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        ASSERT_NE (dynamic_cast<BridgeEditor*> (window.get()), nullptr);
        EXPECT_EQ (window->getWidth(), 400);
        EXPECT_EQ (window->getHeight(), 212);
    }
}
} // namespace
