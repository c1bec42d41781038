#pragma once

#include "editor/Artwork.h"
#include "editor/Meter.h"
#include "link/Link.h"
#include "processor/EditorFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace bridge
{

/** The plug-in's window: which track the bridge sits on, what the
    application does with it, and, while it measures, how loud the audio
    leaving the bridge is. It has no controls.

    Everything runs on the message thread. A 33 ms timer copies what the
    window shows into the members below (timerCallback) and asks for a repaint
    only when the picture can have changed; paint() reads nothing else. */
class BridgeEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** The host's window onto `hostProcessor`, which outlives it, showing
        what `feed` reports (the processor's own feed), drawn with the
        embedded artwork. Allocates. */
    BridgeEditor (juce::AudioProcessor& hostProcessor, std::unique_ptr<EditorFeed> feed);

    /** A window over `hostProcessor` that shows what `feed` reports, drawn with
        `artwork`. `feed` must outlive the window. Allocates. */
    BridgeEditor (juce::AudioProcessor& hostProcessor, EditorFeed& feed, Artwork artwork);

    ~BridgeEditor() override;

    /** Draws the whole window from the members alone; takes no lock. */
    void paint (juce::Graphics&) override;

    /** One refresh: copies the view and the track name, turns the peak since
        the last refresh into the meter's level and peak hold, advances the
        pulse while measuring, and repaints when something visible changed.
        Run by the timer, and once by the constructor so that the first paint
        is already current. Allocates when the texts change. */
    void timerCallback() override;

    /** What the last refresh copied, as paint() draws it. */
    const Link::View& shownView() const noexcept { return view; }
    const juce::String& shownTrack() const noexcept { return track; }
    const Meter& shownMeter() const noexcept { return meter; }
    double pulsePhase() const noexcept { return phase; }

private:
    /** Shows `ownFeed` when given, else `otherFeed`. */
    BridgeEditor (juce::AudioProcessor& hostProcessor, std::unique_ptr<EditorFeed> ownFeed, EditorFeed* otherFeed,
                  Artwork artwork);

    std::unique_ptr<EditorFeed> ownedFeed; ///< the processor's feed, when the window owns it
    EditorFeed& feed;
    Link::View view;
    juce::String track;
    Artwork artwork;
    Meter meter;
    double phase = 0.0; ///< pulse animation, [0, 1)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeEditor)
};

} // namespace bridge
