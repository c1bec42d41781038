// Renders the window in every state into PNG files beside the test binary and
// checks pixels where the layout puts them in a 400 x 212 window.
#include "EditorSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <utility>

using namespace bridge;
using bridge::test::magnitudeFor;
using bridge::test::snapshotOf;
using bridge::test::viewOf;
using bridge::test::Window;

namespace
{
// The window's palette, written out again so that a changed constant shows.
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

// The same colour at another opacity, for laying over a background with `overlaidWith`. The
// expected pixels below are built up that way, in the order in which the layers lie.
juce::Colour at (juce::Colour colour, std::uint8_t alpha) { return colour.withAlpha (alpha); }

/** What the layout promises: the indicator's centre, and the meter track. */
constexpr int discX = 48;
// The card covers rows 74 to 171, so 123 is its middle. While measuring, the indicator moves up 8
// pixels, and the meter row lies below it.
constexpr int discCentreY = 123;
constexpr int measuringDiscCentreY = 115;
constexpr float meterX = 82.0f;
constexpr float meterWidth = 288.0f;
constexpr int meterMidY = 152;

/** Writes `image` as `fileName` into the build's folder of rendered windows. */
void save (const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder (BRIDGE_EDITOR_PNG_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    // A `FileOutputStream` on an existing file writes after its present end, so without this an
    // earlier run's picture would stay at the front.
    file.deleteFile();

    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

juce::Image render (Window& window, const juce::String& name)
{
    // Drawn at scale 1, so a pixel of the image is a point of the layout and the tests can use the
    // window's own coordinates.
    auto image = snapshotOf (*window.editor);
    save (image, "editor-" + name + ".png");
    return image;
}

// The largest difference in one channel, with alpha left out. `ground` and `card` differ by 8, 8
// and 10, so their distance is 10.
int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

std::string hex (juce::Colour colour) { return colour.toDisplayString (true).toStdString(); }

/** The pixel at (x, y) is `expected` within 2 per channel (blending rounds). */
void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, const char* what)
{
    const auto actual = image.getPixelAt (x, y);
    EXPECT_LE (distance (actual, expected), 2)
        << what << " at (" << x << ", " << y << "): " << hex (actual) << ", expected " << hex (expected);
}

/** The colour most pixels of `area` have: the background a text is drawn on. */
juce::Colour mostCommonColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // Counts whole ARGB values, so shades that differ by one count apart. On a tie the lowest
    // value wins, because the map is sorted and `max_element` keeps the first of equals. An empty
    // area gives a transparent colour.
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    const auto most = std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? juce::Colour() : juce::Colour (most->first);
}

/** Pixels in `area` drawn in `colour`: within 24 per channel of it, or nearer
    to it than to the area's ground. Renderers shade small text differently
    (JUCE 8 lighter than JUCE 7), so a glyph's pixels may stop short of the
    colour itself; a missing text leaves only the background, which counts
    for nothing. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const auto background = mostCommonColour (image, area);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            const auto toColour = distance (pixel, colour);
            // A grey text pixel of 0x70 per channel is 59 from `soft` but 97 from `ground`, so it
            // counts although 59 is over 24. A background pixel is at distance 0 from the
            // background and can pass only the first test, so `colour` has to be more than 24 away
            // from the background.
            if (toColour <= 24 || toColour < distance (pixel, background))
                ++count;
        }
    }
    return count;
}

/** The first column at or right of `fromX` in the header's band that is not ground. */
int firstInkColumn (const juce::Image& image, int fromX)
{
    // Columns are the outer loop, so the result is the leftmost column with a differing pixel,
    // whatever its row. The 8 leaves room for faint shading at a glyph's edge. The result is -1
    // when the scan reaches the right edge without finding one.
    for (int x = fromX; x < image.getWidth(); ++x)
        for (int y = 16; y < 34; ++y)
            if (distance (image.getPixelAt (x, y), ground) > 8)
                return x;
    return -1;
}

// One window state and the colours it should have. The name serves twice: in the picture's file
// name and, with its hyphens replaced, in the test's name.
struct StateCase
{
    const char* name;
    Link::View view;
    juce::Colour colour; ///< the state colour
    bool quiet;          ///< Starting and Searching: no tint, `edge` border
};

// GoogleTest finds this by its name and argument type, and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo (const StateCase& c, std::ostream* out) { *out << c.name; }

class EveryState : public ::testing::TestWithParam<StateCase>
{
};

// Checks the layers from the bottom up: ground, card with tint, border, disc, glyph and texts. An
// expected colour is mixed from the layers under it, so a wrong tint shows up in the border and
// disc checks as well.
TEST_P (EveryState, DrawsGroundCardIndicatorAndFrame)
{
    const auto& param = GetParam();
    Window window (param.view);
    window.feed.track = param.quiet ? "" : "Lead Vox";
    // The track name was set after the constructor's refresh, so the window needs one more to pick
    // it up.
    window.tick();
    const auto image = render (window, param.name);

    ASSERT_EQ (image.getWidth(), 400);
    ASSERT_EQ (image.getHeight(), 212);

    const bool measuring = param.view.state == Link::State::Measuring;
    // With alpha 0 the overlay leaves the card's colour as it is, so quiet states go through the
    // same sum as tinted ones.
    const auto tint = param.quiet ? at (param.colour, 0) : at (param.colour, 0x12);
    const auto border = param.quiet ? edge : at (param.colour, 0x73);
    const auto cardFill = card.overlaidWith (tint);

    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>> { { 1, 1 }, { 398, 1 }, { 1, 210 }, { 398, 210 }, { 8, 120 }, { 200, 70 } })
        expectPixel (image, x, y, ground, "ground");

    // Two points far apart inside the border, one near the left edge and one near the right, so a
    // tint that covers part of the card fails.
    expectPixel (image, 22, 130, cardFill, "card fill with tint");
    expectPixel (image, 376, 80, cardFill, "card fill with tint");
    // These four points fix the card's outline: columns 16 to 383 and rows 74 to 171, both ends
    // included.
    expectPixel (image, 16, 123, cardFill.overlaidWith (border), "card border, left");
    expectPixel (image, 200, 74, cardFill.overlaidWith (border), "card border, top");
    expectPixel (image, 383, 123, cardFill.overlaidWith (border), "card border, right");
    expectPixel (image, 200, 171, cardFill.overlaidWith (border), "card border, bottom");

    // 14 pixels above the centre is inside the disc but clear of the glyph, whose box reaches 8
    // pixels from the centre. That is row 101 while measuring and row 109 otherwise.
    const auto discY = (measuring ? measuringDiscCentreY : discCentreY) - 14;
    expectPixel (image, discX, discY, cardFill.overlaidWith (at (param.colour, 0x29)), "indicator disc");

    if (! measuring)
        expectPixel (image, discX, measuringDiscCentreY - 14, cardFill, "above the disc");

    const auto glyphBox = juce::Rectangle<int> (discX - 8, (measuring ? measuringDiscCentreY : discCentreY) - 8, 16, 16);
    EXPECT_GE (pixelsNear (image, glyphBox, param.colour), 6) << "glyph in the state colour";

    // The "Live" badge, and the header, track and footer texts in their colours.
    expectPixel (image, 382, 25, ground.overlaidWith (at (accent, 0x29)), "Live badge");
    EXPECT_GE (pixelsNear (image, { 350, 16, 34, 18 }, accent), 6) << "Live";
    EXPECT_GE (pixelsNear (image, { 120, 14, 60, 22 }, soft), 6) << "Bridge";
    // Also required of the quiet cases, whose track name is empty: the row has to show something
    // in `ink` even then.
    EXPECT_GE (pixelsNear (image, { 16, 44, 100, 20 }, ink), 6) << "track row";
    EXPECT_GE (pixelsNear (image, { 16, 184, 150, 14 }, idle), 6) << "version footer";
    EXPECT_GE (pixelsNear (image, { 328, 184, 56, 14 }, juce::Colour (0xFFE5383B)), 6) << "maker's mark";

    // Relies on the order of the enum, with `Starting` first and `Measuring` last. The value 9 of
    // the "unknown-state" case falls outside, so it must show neither title nor detail.
    const bool hasTexts = param.view.state >= Link::State::Starting && param.view.state <= Link::State::Measuring;
    // The texts move up by the same 8 pixels as the disc.
    const auto textTop = measuring ? 96 : 104;
    // Compared with `hasTexts` in both directions, so a text that appears where none belongs fails
    // just as a missing one does.
    EXPECT_EQ (pixelsNear (image, { 78, textTop, 292, 19 }, ink) > 6, hasTexts) << "title";
    EXPECT_EQ (pixelsNear (image, { 78, textTop + 19, 292, 19 }, soft) > 6, hasTexts) << "detail";
}

INSTANTIATE_TEST_SUITE_P (
    Editor, EveryState,
    ::testing::Values (StateCase { "starting", viewOf (Link::State::Starting), idle, true },
                       StateCase { "searching", viewOf (Link::State::Searching), idle, true },
                       StateCase { "sandboxed", viewOf (Link::State::Searching, "sandbox"), warn, false },
                       StateCase { "app-outdated", viewOf (Link::State::AppOutdated, "", "1.4.2"), warn, false },
                       StateCase { "bridge-outdated", viewOf (Link::State::BridgeOutdated, "", "3.0.0"), warn, false },
                       StateCase { "failed", viewOf (Link::State::Failed, "proof", "2.1"), warn, false },
                       StateCase { "refused-format", viewOf (Link::State::Refused, "format", "2.1"), warn, false },
                       StateCase { "refused-limit", viewOf (Link::State::Refused, "limit", "2.1"), warn, false },
                       StateCase { "refused-other", viewOf (Link::State::Refused, "Format", "2.1"), warn, false },
                       StateCase { "refused-empty", viewOf (Link::State::Refused), warn, false },
                       StateCase { "connected", viewOf (Link::State::Connected), accent, false },
                       StateCase { "connected-version", viewOf (Link::State::Connected, "", "2.1.0"), accent, false },
                       StateCase { "measuring", viewOf (Link::State::Measuring, "", "2.1.0"), success, false },
                       StateCase { "unknown-state", viewOf (static_cast<Link::State> (9)), warn, false }),
    [] (const auto& test) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // "app-outdated" becomes "app_outdated". The names also have to differ from one another.
        auto name = std::string (test.param.name);
        std::replace (name.begin(), name.end(), '-', '_');
        return name;
    });

/** A measuring window whose meter shows `level` after one tick and then
    `silentTicks` of silence. */
juce::Image renderMeasuring (const juce::String& name, float level, int silentTicks = 0)
{
    Window window (viewOf (Link::State::Measuring, "", "2.1.0"));
    window.feed.track = "Mix Bus";
    // `magnitudeFor (0)` would give 0.001, the -60 dBFS floor, and not true silence, so level 0 is
    // passed on as a plain 0.
    window.feed.peak = level > 0.0f ? magnitudeFor (level) : 0.0f;
    window.tick();
    // The tick above took the peak and left 0 in the feed, so these are silent. With the default
    // of 0 none runs.
    window.tick (silentTicks);
    return render (window, name);
}

// Built from `card` and `success`, so it has to stay below them: globals in one source file are
// initialised from top to bottom.
const juce::Colour measuringCard = card.overlaidWith (at (success, 0x12));

// The column to sample for the peak's tick. For a peak of 2/3 it is 82 + 192 - 0.5 = 273.5,
// rounded down to 273.
int peakColumn (float peak) { return static_cast<int> (std::floor (meterX + peak * meterWidth - 0.5f)); }

TEST (MeterRow, FillsToTheLevelAndMarksThePeak)
{
    // 2/3 of full scale, then ten silent ticks: the level falls to 0.5333 while
    // the peak hold stays at 2/3.
    const auto image = renderMeasuring ("measuring-level-peak", 2.0f / 3.0f, 10);
    const auto level = 2.0f / 3.0f - 10.0f / 75.0f;
    // 82 + 0.5333 * 288 = 235.6, cut to 235. The samples lie 3 pixels to either side, at 232 and
    // 238, so blending at the fill's end does not reach them.
    const auto fillEnd = static_cast<int> (meterX + level * meterWidth);

    expectPixel (image, 84, meterMidY, success, "fill start");
    expectPixel (image, fillEnd - 3, meterMidY, success, "fill end");
    expectPixel (image, fillEnd + 3, meterMidY, well, "track past the fill");
    expectPixel (image, 366, meterMidY, well, "track end");
    expectPixel (image, fillEnd - 3, 150, success, "fill height");
    expectPixel (image, fillEnd + 3, 147, measuringCard, "above the track");

    const auto tick = peakColumn (2.0f / 3.0f);
    // The tick is taller than the track. At rows 148 and 156 it lies on the card and at row 152 on
    // the track, so the colour expected beneath it changes.
    expectPixel (image, tick, 148, measuringCard.overlaidWith (at (ink, 0xCC)), "peak tick above the track");
    expectPixel (image, tick, meterMidY, well.overlaidWith (at (ink, 0xCC)), "peak tick on the track");
    expectPixel (image, tick, 156, measuringCard.overlaidWith (at (ink, 0xCC)), "peak tick below the track");
    // Two columns to either side have to be bare card, which keeps the tick narrow and centred on
    // the peak.
    expectPixel (image, tick + 2, 148, measuringCard, "right of the tick");
    expectPixel (image, tick - 2, 148, measuringCard, "left of the tick");

    EXPECT_GE (pixelsNear (image, { 30, 144, 52, 16 }, soft), 6) << "Sending";
}

TEST (MeterRow, TinyLevelStillFillsSixPixels)
{
    // 0.001 of the track is 0.29 pixels, too little to see, so the fill is held at 6 pixels,
    // columns 82 to 87. Column 86 is therefore inside it and column 90 outside.
    const auto image = renderMeasuring ("measuring-minimum-fill", 0.001f);
    expectPixel (image, 84, meterMidY, success, "inside the 6-pixel fill (the peak tick covers 82 and 83)");
    expectPixel (image, 86, meterMidY, success, "inside the 6-pixel fill");
    expectPixel (image, 90, meterMidY, well, "past the 6-pixel fill");
}

TEST (MeterRow, NearFullScaleTurnsWarn)
{
    // 59/60 of the scale is -1 dBFS. 0.99 is -0.6 dBFS and so above it, 0.97 is -1.8 dBFS and so
    // below.
    const auto hot = renderMeasuring ("measuring-warn", 0.99f);
    expectPixel (hot, 200, meterMidY, warn, "fill above 59/60");
    // Sampled at two distant columns because the whole fill changes colour, not just the part past
    // the threshold.
    expectPixel (hot, 360, meterMidY, warn, "fill above 59/60");

    const auto loud = renderMeasuring ("measuring-loud", 0.97f);
    expectPixel (loud, 200, meterMidY, success, "fill below 59/60");
}

TEST (MeterRow, SilenceDrawsNeitherFillNorTick)
{
    const auto image = renderMeasuring ("measuring-silent", 0.0f);
    // Column 85 would lie inside the 6-pixel minimum, so this shows that the minimum does not
    // apply to an empty meter.
    expectPixel (image, 85, meterMidY, well, "no fill");
    expectPixel (image, 82, 148, measuringCard, "no tick at the start");
    expectPixel (image, 200, meterMidY, well, "empty track");
}

TEST (MeterRow, IsDrawnOnlyWhileMeasuring)
{
    Window window (viewOf (Link::State::Connected, "", "2.1.0"));
    // A level of 0.8 would fill the track up to about column 312, so column 150 would show the
    // fill if the row were drawn in this state.
    window.feed.peak = magnitudeFor (0.8f);
    window.tick();
    const auto image = render (window, "connected-with-audio");

    const auto cardFill = card.overlaidWith (at (accent, 0x12));
    expectPixel (image, 150, meterMidY, cardFill, "no meter row");
    expectPixel (image, 60, meterMidY, cardFill, "no Sending label");
}

TEST (Header, WithoutTheLockupBridgeStartsAtTheContentEdge)
{
    Window withLockup;
    const auto full = render (withLockup, "lockup");
    EXPECT_LE (firstInkColumn (full, 16), 18) << "the lockup starts the header";
    // The lockup starts at column 16 and is at most 96 wide, so it ends by column 112. Searching
    // from 113 finds the text after it.
    const auto bridgeWithLockup = firstInkColumn (full, 113);
    EXPECT_GE (bridgeWithLockup, 120);
    EXPECT_LE (bridgeWithLockup, 123);

    auto artwork = Artwork::embedded();
    // `embedded()` returns an `Artwork` of the test's own, so dropping its logos leaves the other
    // windows' artwork alone. The fonts stay, and the text is still drawn in the same typeface.
    artwork.lockup.reset();
    artwork.mark.reset();
    Window without ({}, std::move (artwork));
    const auto bare = render (without, "no-logos");

    const auto bridge = firstInkColumn (bare, 16);
    // 24 to 27 is the range found with the lockup, 120 to 123, moved left by the lockup's full
    // width of 96.
    EXPECT_GE (bridge, 24);
    EXPECT_LE (bridge, 27);
    EXPECT_EQ (pixelsNear (bare, { 328, 184, 56, 14 }, juce::Colour (0xFFE5383B)), 0) << "no maker's mark";
}

TEST (Artwork, EmbeddedFontsAndLogosLoad)
{
    const auto artwork = Artwork::embedded();
    ASSERT_NE (artwork.regular, nullptr);
    ASSERT_NE (artwork.semibold, nullptr);
    EXPECT_EQ (artwork.regular->getName(), "Geist");
    EXPECT_EQ (artwork.semibold->getName(), "Geist");
    // Both faces carry the same family name, so the style is what shows that two different fonts
    // were loaded.
    EXPECT_NE (artwork.regular->getStyle(), artwork.semibold->getStyle());
    ASSERT_NE (artwork.lockup, nullptr);
    ASSERT_NE (artwork.mark, nullptr);

    // Drawn at their own size, both logos fit their places.
    EXPECT_LE (artwork.lockup->getDrawableBounds().getRight(), 96.0f);
    // Right and bottom edges are compared instead of width and height, so a drawing that starts
    // away from its origin has to fit with that offset included. The limits are the places in the
    // window: 96 by 18 for the lockup, 56 by 14 for the mark.
    EXPECT_LE (artwork.lockup->getDrawableBounds().getBottom(), 18.0f);
    EXPECT_LE (artwork.mark->getDrawableBounds().getRight(), 56.0f);
    EXPECT_LE (artwork.mark->getDrawableBounds().getBottom(), 14.0f);
}

TEST (Artwork, LogosEnlargedForReview)
{
    // Both logos four times their size on the window's ground, so that a
    // reviewer can judge the drawing itself.
    const auto artwork = Artwork::embedded();
    ASSERT_NE (artwork.lockup, nullptr);
    ASSERT_NE (artwork.mark, nullptr);

    // 416 by 176 pixels: the enlarged logos one below the other, with 16 pixels above, between and
    // below them. The mark starts at 32 + 72 = 104 and ends at 160.
    juce::Image sheet (juce::Image::ARGB, 4 * 96 + 32, 4 * (18 + 14) + 48, true);
    {
        // The inner block ends the `Graphics` before the sheet is saved and its pixels are read,
        // so the drawing is complete by then.
        juce::Graphics g (sheet);
        g.fillAll (ground);
        artwork.lockup->drawWithin (g, { 16.0f, 16.0f, 4 * 96.0f, 4 * 18.0f }, juce::RectanglePlacement::xLeft, 1.0f);
        artwork.mark->drawWithin (g, { 16.0f, 32.0f + 4 * 18.0f, 4 * 56.0f, 4 * 14.0f }, juce::RectanglePlacement::xLeft,
                                  1.0f);
    }

    save (sheet, "artwork-logos-4x.png");
    // Looks just at the square at the lockup's left end, 18 points enlarged to 72 pixels a side.
    EXPECT_GT (pixelsNear (sheet, { 16, 16, 4 * 18, 4 * 18 }, accent), 100) << "the lockup's ring";
}

TEST (Artwork, FontHelperKeepsTheTypefaceAndSetsTheHeight)
{
    const auto artwork = Artwork::embedded();
    const auto font = fontOf (artwork.semibold, 13.5f);
    EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
    // Compares the typeface object itself. A lookup by family name could return the regular face,
    // which has the same name.
    EXPECT_EQ (font.getTypefacePtr(), artwork.semibold);
}
} // namespace
