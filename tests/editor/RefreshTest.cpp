/*
 * Drives the editor's refresh by hand and checks what it then shows and how often it asks to be
 * repainted. A test writes a view, a track name or a peak into the scripted feed, calls `tick`,
 * and reads the result back from the editor. The constructor already runs one refresh, which
 * counts for the meter and the pulse. Taking the peak leaves 0 in the feed, so a tick with no new
 * peak is a tick of silence, while the view and the track stay until the test changes them.
 */
#include "EditorSupport.h"
#include "editor/Meter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace bridge;
using bridge::test::viewOf;
using bridge::test::Window;

namespace
{
TEST (Refresh, ConstructorShowsTheCurrentStateBeforeTheFirstTimerTick)
{
    Window window (viewOf (Link::State::Connected, "", "2.0"));
    EXPECT_EQ (window.editor->shownView(), viewOf (Link::State::Connected, "", "2.0"));
    EXPECT_EQ (window.editor->getWidth(), 400);
    EXPECT_EQ (window.editor->getHeight(), 212);
}

TEST (Refresh, CopiesViewAndTrackNameOnEveryTick)
{
    Window window;
    EXPECT_EQ (window.editor->shownView(), viewOf (Link::State::Starting));
    EXPECT_TRUE (window.editor->shownTrack().isEmpty());

    window.feed.view = viewOf (Link::State::Refused, "limit", "2.0");
    // The escaped bytes are a UTF-8 en dash, so the name also shows that text outside ASCII
    // reaches the window unchanged.
    window.feed.track = juce::String::fromUTF8 ("Lead Vox \xe2\x80\x93 Take 3");
    window.tick();

    EXPECT_EQ (window.editor->shownView(), viewOf (Link::State::Refused, "limit", "2.0"));
    EXPECT_EQ (window.editor->shownTrack(), window.feed.track);
}

TEST (Refresh, FullScaleTickFallsToEmptyInSeventyFiveTicksAndHoldsThePeakForThirty)
{
    Window window;
    window.feed.peak = 1.0f;
    window.tick();
    EXPECT_EQ (window.editor->shownMeter().level, 1.0f);
    EXPECT_EQ (window.editor->shownMeter().peak, 1.0f);
    EXPECT_EQ (window.feed.peak, 0.0f) << "the accumulator is taken, leaving 0";

    // Level and peak run on separate clocks: the level falls from the first silent tick, the peak
    // only after `meterHoldTicks`. With a hold of 30, tick 40 has the level at 1 - 40/75 = 0.467
    // and the peak at 1 - 10/75 = 0.867.
    for (int tick = 1; tick <= 75; ++tick)
    {
        window.tick();
        const auto& meter = window.editor->shownMeter();
        SCOPED_TRACE (tick);

        EXPECT_NEAR (meter.level, 1.0f - static_cast<float> (tick) / 75.0f, 1.0e-5f);

        if (tick <= meterHoldTicks)
            EXPECT_EQ (meter.peak, 1.0f);
        else
            EXPECT_NEAR (meter.peak, 1.0f - static_cast<float> (tick - meterHoldTicks) / 75.0f, 1.0e-5f);

        EXPECT_GE (meter.peak, meter.level);
    }

    EXPECT_EQ (window.editor->shownMeter().level, 0.0f) << "empty after 75 ticks, not a rounding sliver above";

    // The released peak goes on falling at the same rate and settles at 0 too.
    window.tick (meterHoldTicks + 1);
    // The peak needs the hold plus 75 falls to empty. The loop ran 75 ticks and the call above
    // adds the hold and one more, so this is one tick past the end.
    EXPECT_EQ (window.editor->shownMeter().peak, 0.0f);
    EXPECT_EQ (window.editor->shownMeter().level, 0.0f);
}

TEST (Refresh, NanInTheAccumulatorIsSilence)
{
    Window window;
    window.feed.peak = std::numeric_limits<float>::quiet_NaN();
    window.tick();
    EXPECT_EQ (window.editor->shownMeter().level, 0.0f);
    EXPECT_EQ (window.editor->shownMeter().peak, 0.0f);

    // NaN has to act as silence on a moving meter too, not just on an empty one: the level takes
    // one ordinary fall and the held peak stays.
    window.feed.peak = 1.0f;
    window.tick();
    window.feed.peak = std::numeric_limits<float>::quiet_NaN();
    window.tick();
    EXPECT_NEAR (window.editor->shownMeter().level, 1.0f - meterFall, 1.0e-6f) << "falls as after silence";
    EXPECT_EQ (window.editor->shownMeter().peak, 1.0f);
}

TEST (Refresh, SilentUnchangedWindowRequestsNoRepaint)
{
    Window window (viewOf (Link::State::Searching));
    auto& repaints = window.countRepaints();
    // Installing the counter may itself be counted, so the count starts again here.
    repaints.count = 0;

    window.tick (100);
    EXPECT_EQ (repaints.count, 0);
}

TEST (Refresh, EachVisibleChangeRequestsOneRepaint)
{
    Window window (viewOf (Link::State::Connected, "", "2.0"));
    auto& repaints = window.countRepaints();

    // Clears the count, applies one change and runs exactly one refresh. The feed is not put back
    // afterwards, so each line below starts from the state that the lines above it left.
    const auto repaintsAfter = [&] (auto change) {
        repaints.count = 0;
        change();
        window.tick();
        return repaints.count;
    };

    EXPECT_EQ (repaintsAfter ([] {}), 0);
    EXPECT_EQ (repaintsAfter ([&] { window.feed.view.appVersion = "2.0.1"; }), 1) << "version alone";
    EXPECT_EQ (repaintsAfter ([&] { window.feed.view.appVersion = "2.0.1"; }), 0);
    EXPECT_EQ (repaintsAfter ([&] { window.feed.view.state = Link::State::Refused; }), 1) << "state alone";
    EXPECT_EQ (repaintsAfter ([&] { window.feed.view.reason = "limit"; }), 1) << "reason alone";
    // Six characters with a NUL as the last: a comparison that stopped at the NUL would take it
    // for the "limit" already shown and ask for no repaint.
    EXPECT_EQ (repaintsAfter ([&] { window.feed.view.reason = std::string ("limit\0", 6); }), 1)
        << "texts compare byte for byte, length included";
    EXPECT_EQ (repaintsAfter ([&] { window.feed.track = "Drums"; }), 1) << "track name alone";
    EXPECT_EQ (repaintsAfter ([&] { window.feed.track = "Drums"; }), 0);
}

TEST (Refresh, MovingMeterRepaintsUntilItSettlesOutsideMeasuring)
{
    // The meter is computed in every state, so a window that is not measuring
    // still repaints while level or peak move, and stops once both rest at 0.
    Window window (viewOf (Link::State::Connected));
    auto& repaints = window.countRepaints();
    repaints.count = 0;

    window.feed.peak = 1.0f;
    window.tick();
    // Level and peak both jump from 0 to 1 in this tick, yet the window asks for a single repaint.
    EXPECT_EQ (repaints.count, 1);

    int ticks = 1;
    // The bound ends the loop if the peak never reaches 0, so the test fails instead of hanging.
    while (window.editor->shownMeter().peak > 0.0f && ticks < 1000)
    {
        window.tick();
        ++ticks;
    }

    // One tick up, then the hold, then 75 falls. The level is already empty after tick 76, and
    // from there on the moving peak alone causes the repaints.
    EXPECT_EQ (ticks, 1 + 75 + meterHoldTicks) << "the peak reaches 0 last";
    EXPECT_EQ (repaints.count, ticks) << "every tick moved the level or the peak";

    repaints.count = 0;
    window.tick (10);
    EXPECT_EQ (repaints.count, 0);
}

TEST (Refresh, MeasuringRepaintsEveryTickAndThePulseWrapsAfterSixty)
{
    Window window (viewOf (Link::State::Measuring, "", "2.0")); // the constructor's tick is the first
    auto& repaints = window.countRepaints();
    repaints.count = 0;

    EXPECT_NEAR (window.editor->pulsePhase(), 1.0 / 60.0, 1.0e-12);

    // With the constructor's tick this makes 59, one short of a full turn.
    window.tick (58);
    EXPECT_EQ (repaints.count, 58);
    EXPECT_NEAR (window.editor->pulsePhase(), 59.0 / 60.0, 1.0e-12);

    window.tick();
    EXPECT_GE (window.editor->pulsePhase(), 0.0);
    // Adding 1/60 sixty times need not give a round number, so the wrapped phase may sit slightly
    // above 0, but not below it or just under 1.
    EXPECT_LT (window.editor->pulsePhase(), 1.0e-12) << "wrapped after 60 ticks";

    window.tick();
    EXPECT_NEAR (window.editor->pulsePhase(), 1.0 / 60.0, 1.0e-12);
    EXPECT_EQ (repaints.count, 60);

    // Ten more turns, to show that accumulated rounding does not carry the phase out of [0, 1).
    for (int tick = 0; tick < 600; ++tick)
    {
        window.tick();
        ASSERT_GE (window.editor->pulsePhase(), 0.0);
        ASSERT_LT (window.editor->pulsePhase(), 1.0);
    }
}

TEST (Refresh, PulseStandsStillOutsideMeasuring)
{
    Window window (viewOf (Link::State::Measuring));
    window.tick (9);
    // Ten ticks so far, the constructor's included, so the phase is about 10/60.
    const auto phase = window.editor->pulsePhase();

    window.feed.view = viewOf (Link::State::Connected);
    window.tick (20);
    // Compared exactly, because outside measuring nothing may be added to the phase.
    EXPECT_EQ (window.editor->pulsePhase(), phase);

    window.feed.view = viewOf (Link::State::Measuring);
    window.tick();
    // The pulse goes on from where it stopped instead of starting again at 0.
    EXPECT_NEAR (window.editor->pulsePhase(), phase + 1.0 / 60.0, 1.0e-12);
}

TEST (Refresh, MeterCarriesOnWhenMeasuringBegins)
{
    Window window (viewOf (Link::State::Connected));
    window.feed.peak = 0.1f;
    window.tick();
    window.tick (5);

    window.feed.view = viewOf (Link::State::Measuring);
    window.tick();
    // Five silent ticks while connected and one while measuring make six falls: 0.667 - 0.08 =
    // 0.587. A meter reset by the change of state would show 0 here.
    EXPECT_NEAR (window.editor->shownMeter().level, 2.0f / 3.0f - 6.0f / 75.0f, 1.0e-5f);
    EXPECT_NEAR (window.editor->shownMeter().peak, 2.0f / 3.0f, 1.0e-6f);
}
} // namespace
