#include "EditorSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bridge::test
{

namespace
{
    /** JUCE's message machinery for the whole run: the test thread is the
        message thread, and no event loop runs, so the window's timer never
        fires on its own and each refresh is the test's. */
    class JuceEnvironment final : public ::testing::Environment
    {
    public:
        void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

Window::Window (const Link::View& firstView, Artwork artwork)
{
    feed.view = firstView;
    editor = std::make_unique<BridgeEditor> (processor, feed, std::move (artwork));
}

RepaintCounter& Window::countRepaints()
{
    editor->setVisible (true);
    auto* counter = new RepaintCounter();
    editor->setCachedComponentImage (counter);
    return *counter;
}

void Window::tick (int n)
{
    for (int i = 0; i < n; ++i)
        editor->timerCallback();
}

juce::Image snapshotOf (juce::Component& component, float scale)
{
    const auto size = component.getLocalBounds().toFloat() * scale;
    juce::Image image (component.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, juce::roundToInt (size.getWidth()),
                       juce::roundToInt (size.getHeight()), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

float magnitudeFor (float level)
{
    return std::pow (10.0f, (level * 60.0f - 60.0f) / 20.0f);
}

Link::View viewOf (Link::State state, std::string reason, std::string appVersion)
{
    Link::View view;
    view.state = state;
    view.reason = std::move (reason);
    view.appVersion = std::move (appVersion);
    return view;
}

} // namespace bridge::test
