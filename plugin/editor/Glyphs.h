#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bridge
{

/** The symbols inside the status card's indicator disc. */
enum class Glyph
{
    DashedRing,      ///< waiting: starting up or looking for the application
    ExclamationMark, ///< something needs the user: outdated, failed, refused
    Link,            ///< connected, no audio asked for
    CheckMark,       ///< measuring
};

/** Draws `glyph` in `colour` inside the square `box`; every figure is a fixed
    fraction of the box's side. Message thread; allocates paths. */
void drawGlyph (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> box, juce::Colour colour);

} // namespace bridge
