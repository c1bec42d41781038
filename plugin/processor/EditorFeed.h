#pragma once

#include "link/Link.h"

#include <juce_core/juce_core.h>

namespace bridge
{

/** What the window's refresh reads, and nothing more: the Link's view, the
    track's name, and the largest sample magnitude since the last read. The
    processor gives the plug-in's window a feed of itself (ProcessorFeed);
    the seam lets a window be driven by a source that says exactly what the
    caller wants it to show.
    All three are called on the message thread and may allocate. */
class EditorFeed
{
public:
    virtual ~EditorFeed() = default;

    /** The Link's state and texts, copied together. */
    virtual Link::View currentView() const = 0;

    /** The host's name for the track; empty when it gave none. */
    virtual juce::String getTrackName() const = 0;

    /** The largest magnitude since the previous call, leaving 0 behind. */
    virtual float takeMeterPeak() = 0;
};

} // namespace bridge
