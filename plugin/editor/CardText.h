#pragma once

#include "link/Link.h"

#include <juce_core/juce_core.h>

namespace bridge
{

/** The two lines of the status card: what is happening, and what to do. */
struct CardText
{
    juce::String title;
    juce::String detail;
};

/** The card's fixed messages for a view. Refusal reasons are matched exactly,
    case and length included; a state outside the known ones gets two empty
    lines. Any thread; allocates. */
CardText cardTextFor (const Link::View& view);

} // namespace bridge
