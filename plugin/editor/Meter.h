#pragma once

namespace bridge
{

/** Largest drop of the level, and of a released peak hold, per refresh:
    full scale to empty in 75 refreshes (about 2.5 s at 33 ms). */
constexpr float meterFall = 1.0f / 75.0f;

/** Refreshes the peak hold stays put after it last rose (about 1 s). */
constexpr int meterHoldTicks = 30;

/** Where a sample magnitude sits on the meter: linear in decibels over the
    60 dB below full scale, 0 at -60 dBFS or quieter, 1 at 0 dBFS or louder.
    Zero, negative and NaN magnitudes are silence. Any thread; never allocates. */
float meterTarget (float magnitude) noexcept;

/** Floats equal within rounding: exactly equal when either is infinite or
    NaN, otherwise apart by at most the smallest normal float or by at most
    one float epsilon relative to the larger magnitude. Never allocates. */
bool approximatelySame (float a, float b) noexcept;

/** The meter's ballistics: a level that jumps up at once and falls back at
    `meterFall` per refresh, and a peak hold that stays for `meterHoldTicks`
    refreshes after it last rose, then falls at the same rate, never below
    the level. Message thread (the editor's refresh); never allocates. */
struct Meter
{
    float level = 0.0f; ///< 0..1
    float peak = 0.0f;  ///< 0..1
    int hold = 0;       ///< refreshes since the peak hold last rose

    /** One refresh, given the largest magnitude seen since the last one. */
    void update (float magnitude) noexcept;
};

} // namespace bridge
