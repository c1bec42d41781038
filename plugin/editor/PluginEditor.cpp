/*
 * Refreshes a copy of what the feed reports on a timer and paints the window from that copy.
 * timerCallback() fills the view, track, meter and phase; paint() then draws a Frame and a Card,
 * built anew for each paint and holding references to those members or to the artwork. The card's
 * look comes from lookOf() and its words from cardTextFor(), which read the same view. Layout
 * works by cutting strips off a rectangle, so the order of the cuts decides where everything
 * lands.
 */
#include "editor/PluginEditor.h"

#include "editor/CardText.h"
#include "editor/Glyphs.h"
#include "proto/Version.h"

#include <cmath>

namespace bridge
{

namespace
{
    // Written as alpha, red, green, blue, all opaque; translucent shades are made with withAlpha()
    // where they are drawn. Inside Card, the name `ground` means its method and not this colour.
    const juce::Colour ground { 0xFF0F1216 };
    const juce::Colour card { 0xFF171A20 };
    const juce::Colour edge { 0xFF262A33 };
    const juce::Colour ink { 0xFFE6E8EC };
    const juce::Colour soft { 0xFF9AA0AB };
    const juce::Colour accent { 0xFFA395FF };
    const juce::Colour success { 0xFF5FBF7F };
    const juce::Colour warn { 0xFFD9A441 };
    const juce::Colour idle { 0xFF6B7080 };
    const juce::Colour well { 0xFF22262E };

    // The pulse and the meter advance per refresh, not by elapsed time, so changing this interval
    // changes their speed too. One pulse takes 60 refreshes, about 2 s.
    constexpr int refreshIntervalMs = 33;
    constexpr double phaseStep = 1.0 / 60.0;

    /** The meter turns to `warn` above -1 dBFS on its 60 dB scale. */
    constexpr float nearFullScale = 59.0f / 60.0f;

    /** How a state looks: its glyph, its colour, and the card's tint and border. */
    struct Look
    {
        Glyph glyph;
        juce::Colour colour;
        juce::Colour tint;
        juce::Colour border;
    };

    Look lookOf (const Link::View& view)
    {
        const auto state = view.state;
        // Derives the card's faint tint and its border from the glyph's colour, so a marked state
        // needs only one colour. The waiting states bypass it and get an invisible tint and the
        // neutral edge.
        const auto marked = [] (Glyph glyph, juce::Colour colour) {
            return Look { glyph, colour, colour.withAlpha (0.07f), colour.withAlpha (0.45f) };
        };

        switch (state)
        {
            case Link::State::Starting:
                return { Glyph::DashedRing, idle, idle.withAlpha (0.0f), edge };
            case Link::State::Searching:
                // Blocked by the host is a fault the user must act on, not a wait.
                if (view.reason == sandboxReason)
                    return marked (Glyph::ExclamationMark, warn);
                return { Glyph::DashedRing, idle, idle.withAlpha (0.0f), edge };
            case Link::State::AppOutdated:
            case Link::State::BridgeOutdated:
            case Link::State::Failed:
            case Link::State::Refused:
                return marked (Glyph::ExclamationMark, warn);
            case Link::State::Connected:
                return marked (Glyph::Link, accent);
            case Link::State::Measuring:
                return marked (Glyph::CheckMark, success);
        }

        // Reached only by a value outside the listed states, which is shown as a warning.
        return marked (Glyph::ExclamationMark, warn);
    }

    // Text too long for `area` ends in an ellipsis. The colour and font stay set on `g`
    // afterwards, so whatever is drawn next must set its own.
    void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Font font,
                       juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, area, justification, true);
    }

    void drawLogo (juce::Graphics& g, const juce::Drawable& logo, juce::Rectangle<float> area,
                   juce::RectanglePlacement placement)
    {
        logo.drawWithin (g, area, placement, 1.0f);
    }

    /** The window's fixed frame: everything outside the status card. */
    class Frame
    {
    public:
        Frame (juce::Graphics& graphics, const Artwork& art) : g (graphics), artwork (art) {}

        /** Lockup, "Bridge" and the "Live" badge, across `header`. */
        void header (juce::Rectangle<float> area)
        {
            // Without a lockup no width is taken, and "Bridge" moves left into its place.
            if (artwork.lockup != nullptr)
            {
                const auto piece = area.removeFromLeft (96.0f);
                drawLogo (g, *artwork.lockup, juce::Rectangle<float> (96.0f, 18.0f).withCentre (piece.getCentre()),
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
            }

            // "Bridge" may run under the badge's place; the badge is drawn over it.
            drawTextLine (g, "Bridge", area.withTrimmedLeft (8.0f), fontOf (artwork.semibold, 13.0f), soft);
            badge (area);
        }

        void trackRow (juce::Rectangle<float> area, const juce::String& track)
        {
            drawTextLine (g, track.isEmpty() ? juce::String ("This track") : track, area,
                          fontOf (artwork.semibold, 14.0f), ink);
        }

        /** The maker's mark on the right, the product and its version on the left. */
        void footer (juce::Rectangle<float> area)
        {
            // The mark's strip is cut off before the text is drawn, so the version line cannot run
            // under it.
            if (artwork.mark != nullptr)
                drawLogo (g, *artwork.mark, area.removeFromRight (56.0f),
                          juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);

            drawTextLine (g, juce::String ("Sonderine Bridge ") + proto::bridgeVersion, area,
                          fontOf (artwork.regular, 11.0f), idle);
        }

    private:
        /** Takes the badge's width from the right of `area`. */
        void badge (juce::Rectangle<float>& area)
        {
            const auto font = fontOf (artwork.semibold, 11.0f);
            // Leaves 7 on each side of the word. The pill's corner radius below is half its height
            // of 18, which makes the ends round.
            const auto width = widthOf (font, "Live") + 14.0f;
            const auto pill = juce::Rectangle<float> (width, 18.0f).withCentre (area.removeFromRight (width).getCentre());

            g.setColour (accent.withAlpha (0.16f));
            g.fillRoundedRectangle (pill, 9.0f);
            drawTextLine (g, "Live", pill, font, accent, juce::Justification::centred);
        }

        juce::Graphics& g;
        const Artwork& artwork;
    };

    /** The status card: its ground, the indicator, the texts and, while
        measuring, the meter row. */
    class Card
    {
    public:
        // The look and the measuring flag are settled here, once, from the view. The other
        // arguments except the phase are kept as references, so a Card must not outlive the paint
        // that made it.
        Card (juce::Graphics& graphics, const Artwork& art, const Link::View& shownView, const Meter& shownMeter,
              double pulsePhase)
            : g (graphics), artwork (art), view (shownView), meter (shownMeter), phase (pulsePhase),
              look (lookOf (shownView)), measuring (shownView.state == Link::State::Measuring)
        {
        }

        void paint (juce::Rectangle<float> area)
        {
            ground (area);

            auto inner = area.reduced (14.0f, 12.0f);
            // Cut off before the column, so that the indicator and the texts are centred in what
            // remains: while measuring they sit 8 higher than in the other states.
            const auto meterRow = measuring ? inner.removeFromBottom (16.0f) : juce::Rectangle<float>();

            const auto column = inner.removeFromLeft (36.0f);
            indicator (juce::Rectangle<float> (36.0f, 36.0f).withCentre (column.getCentre()));
            texts (inner.withTrimmedLeft (12.0f));

            if (measuring)
                meterBar (meterRow);
        }

    private:
        void ground (juce::Rectangle<float> area)
        {
            constexpr float corner = 8.0f;
            g.setColour (card);
            g.fillRoundedRectangle (area, corner);
            // Laid over the opaque card colour, so that the translucent tint blends with it and
            // not with the window behind.
            g.setColour (look.tint);
            g.fillRoundedRectangle (area, corner);
            g.setColour (look.border);
            // Pulled in by half the line's width, so that the border lies wholly inside the card.
            g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
        }

        void indicator (juce::Rectangle<float> square)
        {
            if (measuring)
            {
                // The ring fades as it grows: at phase 0 it is half opaque and 2 outside the disc,
                // at 0.5 a quarter opaque and 5.5 outside. Near 1 it is almost invisible, which
                // hides the jump back to the start.
                const auto alpha = static_cast<float> ((1.0 - phase) * 0.5);
                g.setColour (look.colour.withAlpha (alpha));
                g.drawEllipse (square.expanded (static_cast<float> (2.0 + 7.0 * phase)), 1.5f);
            }

            g.setColour (look.colour.withAlpha (0.16f));
            g.fillEllipse (square);
            g.setColour (look.colour.withAlpha (0.55f));
            g.drawEllipse (square.reduced (0.5f), 1.0f);

            // Leaves the glyph a square of 36 - 2 * 10.8 = 14.4 in the middle of the disc.
            drawGlyph (g, look.glyph, square.reduced (10.8f), look.colour);
        }

        void texts (juce::Rectangle<float> column)
        {
            auto block = juce::Rectangle<float> (column.getWidth(), 38.0f).withCentre (column.getCentre());
            const auto text = cardTextFor (view);

            drawTextLine (g, text.title, block.removeFromTop (19.0f), fontOf (artwork.semibold, 13.5f), ink);

            g.setColour (soft);
            g.setFont (fontOf (artwork.regular, 12.0f));
            // The detail may wrap to a second line; the scale of 1.0 keeps its letters from being
            // squeezed sideways.
            g.drawFittedText (text.detail, block.removeFromTop (19.0f).toNearestInt(),
                              juce::Justification::centredLeft, 2, 1.0f);
        }

        void meterBar (juce::Rectangle<float> row)
        {
            drawTextLine (g, "Sending", row.removeFromLeft (52.0f), fontOf (artwork.regular, 11.0f), soft);

            constexpr float corner = 3.0f;
            const auto track = juce::Rectangle<float> (row.getWidth(), 6.0f).withCentre (row.getCentre());
            g.setColour (well);
            g.fillRoundedRectangle (track, corner);

            if (meter.level > 0.0f)
            {
                g.setColour (meter.level > nearFullScale ? warn : success);
                // Never narrower than 6, twice the corner radius, so that a faint level keeps its
                // round ends. On a track 288 wide, a level of 0.5 fills 144, while 0.01 would give
                // 2.88 and is raised to 6.
                g.fillRoundedRectangle (track.withWidth (std::max (meter.level * track.getWidth(), 6.0f)), corner);
            }

            // Tested apart from the level, since a held peak can remain after the level has fallen
            // to 0. The marker is centred on its position and stands 2 above and below the track.
            if (meter.peak > 0.0f)
            {
                const auto x = track.getX() + meter.peak * track.getWidth();
                g.setColour (ink.withAlpha (0.8f));
                g.fillRect (juce::Rectangle<float> (x - 1.0f, track.getCentreY() - 5.0f, 2.0f, 10.0f));
            }
        }

        juce::Graphics& g;
        const Artwork& artwork;
        const Link::View& view;
        const Meter& meter;
        double phase;
        Look look;
        bool measuring;
    };
} // namespace

// `ownFeed` must not be null: no other feed is passed on for the window to fall back to.
BridgeEditor::BridgeEditor (juce::AudioProcessor& hostProcessor, std::unique_ptr<EditorFeed> ownFeed)
    : BridgeEditor (hostProcessor, std::move (ownFeed), nullptr, Artwork::embedded())
{
}

BridgeEditor::BridgeEditor (juce::AudioProcessor& hostProcessor, EditorFeed& feedToShow, Artwork artworkToUse)
    : BridgeEditor (hostProcessor, nullptr, &feedToShow, std::move (artworkToUse))
{
}

// `feed` binds to the object `ownedFeed` holds, so `ownedFeed` must stay declared before it in the
// class. The test reads the member because the parameter is null once moved from. One of the two
// feeds must be given.
BridgeEditor::BridgeEditor (juce::AudioProcessor& hostProcessor, std::unique_ptr<EditorFeed> ownFeed,
                            EditorFeed* otherFeed, Artwork artworkToUse)
    : juce::AudioProcessorEditor (hostProcessor), ownedFeed (std::move (ownFeed)),
      feed (ownedFeed != nullptr ? *ownedFeed : *otherFeed),
      artwork (std::move (artworkToUse))
{
    setSize (400, 212);
    timerCallback();
    startTimer (refreshIntervalMs);
}

BridgeEditor::~BridgeEditor()
{
    // Stops the callbacks before the members they use are destroyed; the Timer base class goes
    // only after those members.
    stopTimer();
}

void BridgeEditor::paint (juce::Graphics& g)
{
    g.fillAll (ground);

    // The fixed size gives 368 by 184 here. Header, track row, footer and the gaps between them
    // take 86 of the height, which leaves the card 368 by 98.
    auto content = getLocalBounds().toFloat().reduced (16.0f, 14.0f);
    Frame frame (g, artwork);

    frame.header (content.removeFromTop (22.0f));
    content.removeFromTop (8.0f);
    frame.trackRow (content.removeFromTop (20.0f), track);
    frame.footer (content.removeFromBottom (14.0f));

    content.removeFromTop (10.0f);
    content.removeFromBottom (12.0f);
    Card (g, artwork, view, meter, phase).paint (content);
}

void BridgeEditor::timerCallback()
{
    auto latestView = feed.currentView();
    auto latestTrack = feed.getTrackName();
    // Compared before the moves below, which overwrite the old values.
    const auto changed = latestView != view || latestTrack != track;
    view = std::move (latestView);
    track = std::move (latestTrack);

    const auto before = meter;
    // Runs on every tick, whatever the state, because the meter's fall and peak hold are counted
    // in calls.
    meter.update (feed.takeMeterPeak());

    // The pulse moves on every tick while measuring, so the window does too;
    // otherwise a quiet, unchanged window costs the host no drawing at all.
    if (view.state == Link::State::Measuring)
    {
        // Wraps at 1 to keep the phase in [0, 1). It is not reset when measuring ends, so the next
        // pulse resumes where the last one stopped.
        phase = std::fmod (phase + phaseStep, 1.0);
        repaint();
        return;
    }

    // The meter's hold count is left out of the comparison, as nothing draws it: a peak that is
    // merely being held asks for no repaint.
    if (changed || ! approximatelySame (meter.level, before.level) || ! approximatelySame (meter.peak, before.peak))
        repaint();
}

} // namespace bridge
