/*
 * Draws the indicator's symbols as vector paths placed by fractions of a square box. drawGlyph()
 * sets the colour once and hands over to one helper, which draws with whatever colour the graphics
 * context then holds. Positions scale with the box, while stroke widths, dash lengths and the
 * dot's diameter are fixed.
 */
#include "editor/Glyphs.h"

namespace bridge
{

namespace
{
    /** A point given in fractions of the box's side. */
    juce::Point<float> at (juce::Rectangle<float> box, float fx, float fy)
    {
        // The width serves for both axes, which is why the box must be square. In a box of side
        // 14.4, the fractions (0.38, 0.88) land about 5.5 right of and 12.7 below the top-left
        // corner.
        const auto side = box.getWidth();
        return box.getTopLeft() + juce::Point<float> (fx * side, fy * side);
    }

    // The stroke is centred on the path and has rounded ends, so the tick reaches about 1 beyond
    // the box on the left and right.
    void drawCheckMark (juce::Graphics& g, juce::Rectangle<float> box)
    {
        juce::Path tick;
        tick.startNewSubPath (at (box, 0.0f, 0.5f));
        tick.lineTo (at (box, 0.38f, 0.88f));
        tick.lineTo (at (box, 1.0f, 0.12f));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawLink (juce::Graphics& g, juce::Rectangle<float> box)
    {
        const auto side = box.getWidth();
        const auto width = 0.62f * side;
        const auto height = 0.36f * side;
        const auto corner = 0.18f * side;

        juce::Path links;
        // The second link starts at 0.38 and is 0.62 wide, so it ends exactly at the box's right
        // edge and overlaps the first by 0.24 of the side. A corner of half the height makes the
        // ends semicircles.
        for (const auto left : { 0.0f, 0.38f })
        {
            const auto topLeft = at (box, left, 0.32f);
            links.addRoundedRectangle (topLeft.x, topLeft.y, width, height, corner);
        }

        g.strokePath (links, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    void drawDashedRing (juce::Graphics& g, juce::Rectangle<float> box)
    {
        juce::Path ring;
        ring.addEllipse (box);

        const float dashes[] = { 3.0f, 3.0f };
        juce::Path dashed;
        // The result is the outline of the dashes, already 1.6 thick, so it is filled below, not
        // stroked again. The 2 is the number of entries in `dashes`, one drawn length and one gap.
        juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, ring, dashes, 2);
        g.fillPath (dashed);
    }

    void drawExclamationMark (juce::Graphics& g, juce::Rectangle<float> box)
    {
        // The gap to the dot shrinks with the box. At side 14.4 the bar's rounded end reaches 9.64
        // and the dot starts at 12.1; below a side of about 8.25 the two would touch.
        juce::Path bar;
        bar.startNewSubPath (at (box, 0.5f, 0.0f));
        bar.lineTo (at (box, 0.5f, 0.6f));
        g.strokePath (bar, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The dot's centre sits 1 above the bottom edge, whatever the box's size.
        constexpr float diameter = 2.6f;
        const auto centre = juce::Point<float> (at (box, 0.5f, 0.0f).x, box.getBottom() - 1.0f);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    }
} // namespace

void drawGlyph (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour (colour);

    switch (glyph)
    {
        case Glyph::CheckMark:       drawCheckMark (g, box); return;
        case Glyph::Link:            drawLink (g, box); return;
        case Glyph::DashedRing:      drawDashedRing (g, box); return;
        case Glyph::ExclamationMark: drawExclamationMark (g, box); return;
    }
}

} // namespace bridge
