#pragma once

#include "processor/EditorFeed.h"
#include "editor/PluginEditor.h"
#include "editor/PluginEntry.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace bridge::test
{

/** A feed that shows exactly what the test puts in it. */
class ScriptedFeed final : public EditorFeed
{
public:
    Link::View currentView() const override { return view; }
    juce::String getTrackName() const override { return track; }

    float takeMeterPeak() override
    {
        const auto taken = peak;
        peak = 0.0f;
        return taken;
    }

    Link::View view;
    juce::String track;
    float peak = 0.0f;
};

/** Counts the repaints a component asks for: a component that has a cached
    image tells it of every invalidation, even without a window on screen.
    The component owns it once installed. */
class RepaintCounter final : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}

    int count = 0;
};

/** A real processor that only hosts the window, and a window over a scripted
    feed with the embedded artwork (or the artwork the test gives). */
struct Window
{
    explicit Window (const Link::View& firstView = {}, Artwork artwork = Artwork::embedded());

    /** Makes the window visible and starts counting its repaints from 0. */
    RepaintCounter& countRepaints();

    /** Runs `n` refreshes with the current feed. */
    void tick (int n = 1);

    BridgeProcessor processor;
    ScriptedFeed feed;
    std::unique_ptr<BridgeEditor> editor;
};

/** `component` drawn at `scale` into a software image: the same pixels on
    every platform, whatever renderer the system's own images use. */
juce::Image snapshotOf (juce::Component& component, float scale = 1.0f);

/** The accumulator magnitude whose meter position is `level` (0 < level <= 1). */
float magnitudeFor (float level);

/** `view` with its state and texts. */
Link::View viewOf (Link::State state, std::string reason = {}, std::string appVersion = {});

} // namespace bridge::test
