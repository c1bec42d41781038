#pragma once

#include "processor/EditorFeed.h"

namespace bridge
{

class BridgeProcessor;

/** The plug-in window's feed: what the processor it belongs to reports.
    Message thread, as every EditorFeed. */
class ProcessorFeed final : public EditorFeed
{
public:
    /** A feed of `owner`, which outlives it. */
    explicit ProcessorFeed (BridgeProcessor& owner) noexcept : processor (owner) {}

    Link::View currentView() const override;
    juce::String getTrackName() const override;
    float takeMeterPeak() override;

private:
    BridgeProcessor& processor;
};

} // namespace bridge
