/*
 * Draws a run as one SVG document: a lane per track with its latency trace, gaps and events, the
 * host's events across all lanes, and a histogram of every latency below. drawRunPicture first
 * places the host's labels to learn how many rows they need, then computes the final Layout, which
 * the drawing functions share to turn seconds and milliseconds into pixels. Each of them returns a
 * fragment of markup, and the order of joining matters because later SVG elements paint over
 * earlier ones. Text from the timeline goes through escaped before it enters the markup.
 */
#include "RunPicture.h"

#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace report
{

namespace
{
    constexpr double width = 1200.0;
    constexpr double left = 190.0;  // track names and the latency scale
    constexpr double right = 20.0;
    // 990 px, which is also the number of columns drawTrace sorts the blocks into.
    constexpr double plotWidth = width - left - right;
    constexpr double labelRowHeight = 14.0;
    constexpr int maxLabelRows = 4;
    constexpr double histogramHeight = 160.0;
    constexpr int histogramBins = 60;
    constexpr const char* gapColour = "#d62728";
    constexpr const char* traceColour = "#1f4e79";
    constexpr const char* halo = " paint-order=\"stroke\" stroke=\"white\" stroke-width=\"3\""; // labels stay legible over the trace

    // One decimal at most, to keep the markup short: 12.04 becomes "12", and -0.04, printed as
    // "-0.0", becomes "0".
    std::string num (double value)
    {
        char out[32];
        std::snprintf (out, sizeof out, "%.1f", value);
        std::string text = out;
        if (text.size() > 2 && text.compare (text.size() - 2, 2, ".0") == 0)
            text.resize (text.size() - 2);
        return text == "-0" ? "0" : text;
    }

    /** Appends the code point `c` as UTF-8. */
    void appendUtf8 (std::string& out, std::uint32_t c)
    {
        // Each further byte carries six bits under the prefix 10. U+00E9 takes the second branch:
        // 0xc0 | 3 and 0x80 | 0x29 give the bytes c3 a9.
        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
            out += { static_cast<char> (0xc0 | (c >> 6)), static_cast<char> (0x80 | (c & 0x3f)) };
        else if (c < 0x10000)
            out += { static_cast<char> (0xe0 | (c >> 12)), static_cast<char> (0x80 | ((c >> 6) & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
        else
            out += { static_cast<char> (0xf0 | (c >> 18)), static_cast<char> (0x80 | ((c >> 12) & 0x3f)),
                     static_cast<char> (0x80 | ((c >> 6) & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
    }

    /** The code points of UTF-8 text; a byte that starts no valid sequence is U+FFFD. */
    std::vector<std::uint32_t> codePoints (const std::string& text)
    {
        std::vector<std::uint32_t> points;
        for (std::size_t i = 0; i < text.size();)
        {
            const auto lead = static_cast<unsigned char> (text[i]);
            // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
            // one, such as a stray continuation byte.
            const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
            // The shifted mask keeps the lead byte's payload: 0x1f, 0x0f and 0x07 for lengths 2, 3
            // and 4.
            std::uint32_t c = length == 1 ? lead : length == 0 ? 0 : (lead & (0x7f >> length));
            // Checked before the loop, so a sequence cut off by the end of the text is never read
            // past it.
            bool valid = length > 0 && i + static_cast<std::size_t> (length) <= text.size();
            for (int k = 1; valid && k < length; ++k)
            {
                const auto next = static_cast<unsigned char> (text[i + static_cast<std::size_t> (k)]);
                valid = (next & 0xc0) == 0x80;
                c = (c << 6) | (next & 0x3fu);
            }
            // Smallest code point that needs each length, indexed by length. It rejects overlong
            // forms: c0 80 decodes to 0, below 0x80. The next line also rejects surrogates and
            // values above U+10FFFF.
            const std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            valid = valid && c >= smallest[length] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
            points.push_back (valid ? c : 0xfffd);
            // After an error only one byte is skipped, so a valid character right behind a broken
            // lead byte is kept: e2 followed by "A" gives U+FFFD and then "A".
            i += valid ? static_cast<std::size_t> (length) : 1;
        }
        return points;
    }

    /** Text for an XML text node or a quoted attribute. Names come from the
        wire: markup characters are escaped, and what XML cannot hold at all
        (control characters, broken UTF-8, non-characters) becomes U+FFFD. */
    std::string escaped (const std::string& text, std::size_t maxChars = 200)
    {
        const auto points = codePoints (text);
        std::string out;
        // The limit counts code points before escaping, so neither a UTF-8 sequence nor an entity
        // such as &amp; is ever cut in half.
        for (std::size_t i = 0; i < points.size() && i < maxChars; ++i)
        {
            const auto c = points[i];
            // Surrogates need no test here, since codePoints has already replaced them.
            const bool allowed = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c != 0xfffe && c != 0xffff);
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else if (c == '"') out += "&quot;";
            else if (c == '\'') out += "&apos;";
            else appendUtf8 (out, allowed ? c : 0xfffd);
        }
        if (points.size() > maxChars)
            out += "\xe2\x80\xa6"; // an ellipsis
        return out;
    }

    /** The smallest of 1, 2, 2.5 or 5 times a power of ten at or above `value`. */
    double niceCeiling (double value)
    {
        // Written as a negation so that NaN takes this way out too. The result becomes latencyTop,
        // which is divided by, so it must not be 0.
        if (! (value > 0.0))
            return 1.0;
        // For 37 the power is 10, and the steps 10, 20 and 25 are too small, so the result is 50;
        // 2.3 gives 2.5.
        const auto power = std::pow (10.0, std::floor (std::log10 (value)));
        for (const double step : { 1.0, 2.0, 2.5, 5.0, 10.0 })
            if (step * power >= value)
                return step * power;
        return 10.0 * power;
    }

    // A kind that is not in the table still gets a colour, so a new kind of event is drawn without
    // a change here.
    const char* eventColour (const std::string& kind)
    {
        static const std::map<std::string, const char*> colours {
            { "play", "#2ca02c" }, { "stop", "#444444" }, { "relocate", "#1f77b4" }, { "loop", "#9467bd" },
            { "noloop", "#9467bd" }, { "rename", "#ff7f0e" }, { "restart", "#8c564b" }, { "reconnect", "#e377c2" },
            { "closed", "#bcbd22" }, { "remove", "#bcbd22" },
        };
        const auto found = colours.find (kind);
        return found != colours.end() ? found->second : "#17becf";
    }

    /** Where everything goes: computed once from the run. */
    struct Layout
    {
        double seconds = 1.0;
        double latencyTop = 1.0;   ///< ms at the top of every lane
        double lanesTop = 0.0;
        double laneHeight = 0.0;
        double lanePitch = 0.0;
        std::size_t lanes = 0;
        double axisY = 0.0;
        double histogramTop = 0.0;
        double height = 0.0;

        // Times outside the run are pinned to the plot's edges. In a run of 10 s, 5 s lands at 190
        // + 0.5 * 990 = 685.
        double x (double s) const { return left + std::clamp (s / seconds, 0.0, 1.0) * plotWidth; }
        double laneY (std::size_t lane) const { return lanesTop + static_cast<double> (lane) * lanePitch; }
        double y (std::size_t lane, double ms) const
        {
            // SVG's y grows downwards, so higher latencies get smaller values. The margins keep
            // the trace off the border: in a lane of 110 px, 0 ms is at 109 and latencyTop at 2
            // below the lane's top.
            return laneY (lane) + laneHeight - 1.0 - std::clamp (ms / latencyTop, 0.0, 1.0) * (laneHeight - 3.0);
        }
        // Decides whether a lane shows its event labels, quantiles and scale; with 720 px shared
        // out by layoutOf, that holds up to 18 lanes.
        bool roomy() const { return laneHeight >= 40.0; }
    };

    /** A row for each label so that labels side by side do not overlap; the
        last row takes whatever does not fit. */
    std::vector<int> labelRows (const std::vector<const TimelineEvent*>& events, const Layout& layout, int rows)
    {
        // Only the end of the latest label is kept for each row, so the packing relies on events
        // coming in time order. `rows` must be at least 1, as row 0 is used without a check.
        std::vector<double> rowEnds (static_cast<std::size_t> (rows), -1.0e9);
        std::vector<int> chosen;
        for (const auto* e : events)
        {
            const auto x = layout.x (e->seconds);
            int row = 0;
            while (row < rows - 1 && rowEnds[static_cast<std::size_t> (row)] > x)
                ++row;
            // The width is estimated at 6.2 px per character. A label of 10 characters at x = 200
            // ends at 266: one at 250 moves to the next row, one at 270 fits into the same row.
            rowEnds[static_cast<std::size_t> (row)] = x + 4.0 + 6.2 * static_cast<double> (codePoints (e->label).size());
            chosen.push_back (row);
        }
        return chosen;
    }

    // The pointers refer into timeline.events, so they hold only while the timeline lives
    // unchanged. Lane -1 stands for the host's own events.
    std::vector<const TimelineEvent*> eventsOfLane (const Timeline& timeline, int lane)
    {
        std::vector<const TimelineEvent*> events;
        for (const auto& e : timeline.events)
            if (e.lane == lane)
                events.push_back (&e);
        return events;
    }

    // The fields build on each other from top to bottom: roomy() reads laneHeight, and each
    // vertical position starts from the one before, so the order of assignments matters.
    Layout layoutOf (const Timeline& timeline, int globalLabelRows)
    {
        Layout layout;
        // Layout::x divides by this, so a run of no length gets a tiny one.
        layout.seconds = std::max (timeline.seconds, 1.0e-3);
        double highest = 0.0;
        for (const auto& lane : timeline.lanes)
            for (const auto& p : lane.points)
                highest = std::max (highest, p.ms);
        // One scale for all lanes, so that their traces can be compared by height.
        layout.latencyTop = niceCeiling (highest);
        layout.lanes = timeline.lanes.size();
        const auto n = static_cast<double> (std::max<std::size_t> (1, layout.lanes));
        // Up to 6 lanes get the full 110 px and 10 lanes get 72 px. Beyond 45 lanes the height
        // stays at 16 px and the picture grows instead.
        layout.laneHeight = std::clamp (720.0 / n, 16.0, 110.0);
        layout.lanePitch = layout.laneHeight + (layout.roomy() ? 8.0 : 2.0);
        layout.lanesTop = 70.0 + labelRowHeight * globalLabelRows;
        layout.axisY = layout.lanesTop + layout.lanePitch * static_cast<double> (layout.lanes) + 2.0;
        layout.histogramTop = layout.axisY + 70.0;
        layout.height = layout.histogramTop + histogramHeight + 40.0;
        return layout;
    }

    // `content` goes in as it stands, so callers escape it first; `extra` holds further attributes
    // and starts with a space.
    std::string textAt (double x, double y, const std::string& content, const char* extra = "")
    {
        return "<text x=\"" + num (x) + "\" y=\"" + num (y) + "\"" + extra + ">" + content + "</text>";
    }

    std::string drawHeader (const Timeline& timeline, const Layout& layout)
    {
        std::string out = textAt (left, 22, "Run of " + std::to_string (timeline.lanes.size()) + " track"
                                                 + (timeline.lanes.size() == 1 ? "" : "s") + ", " + num (timeline.seconds)
                                                 + " s: latency of every block (0 to " + num (layout.latencyTop)
                                                 + " ms in each lane) by when its processBlock returned",
                                  " font-size=\"14\" font-weight=\"bold\"");
        // The legend repeats by hand what drawGap, drawHostEvent and drawLaneEvent use (fill
        // opacity, dashes, line width), so a change of style there has to be made here as well.
        const double y = 42.0;
        out += "<rect x=\"" + num (left) + "\" y=\"" + num (y - 9) + "\" width=\"12\" height=\"10\" fill=\"" + gapColour + "\"/>";
        out += textAt (left + 16, y, "audio lost");
        out += "<rect x=\"" + num (left + 100) + "\" y=\"" + num (y - 9) + "\" width=\"12\" height=\"10\" fill=\"" + gapColour
             + "\" fill-opacity=\"0.25\"/>";
        out += textAt (left + 116, y, "no audio, announced by a restart mark");
        out += "<line x1=\"" + num (left + 370) + "\" y1=\"" + num (y - 4) + "\" x2=\"" + num (left + 394) + "\" y2=\""
             + num (y - 4) + "\" stroke=\"#444\" stroke-dasharray=\"4 3\"/>";
        out += textAt (left + 398, y, "the host's transport");
        out += "<line x1=\"" + num (left + 540) + "\" y1=\"" + num (y - 4) + "\" x2=\"" + num (left + 564) + "\" y2=\""
             + num (y - 4) + "\" stroke=\"#444\" stroke-width=\"1.5\"/>";
        out += textAt (left + 568, y, "what a track's stream said");
        return out;
    }

    /** Tick spacing of about a tenth of `span`, on 1, 2 or 5 times a power of ten. */
    double tickStep (double span)
    {
        const auto rough = span / 10.0;
        // The floor of 1e-9 keeps log10 finite and the step above 0, without which the tick loops
        // would not end. A span of 37 gives rough 3.7 and power 1, hence a step of 5.
        const auto power = std::pow (10.0, std::floor (std::log10 (std::max (rough, 1.0e-9))));
        return rough <= power ? power : rough <= 2 * power ? 2 * power : rough <= 5 * power ? 5 * power : 10 * power;
    }

    std::string drawTimeAxis (const Layout& layout)
    {
        std::string out = "<g class=\"time-axis\" font-size=\"11\" fill=\"#444\">";
        const auto step = tickStep (layout.seconds);
        // Repeated addition gathers rounding error; the tolerance keeps a last tick that lands
        // just past the end, and Layout::x clamps it to the edge.
        for (double s = 0.0; s <= layout.seconds + step * 1.0e-6; s += step)
        {
            const auto x = num (layout.x (s));
            out += "<line x1=\"" + x + "\" y1=\"" + num (layout.lanesTop) + "\" x2=\"" + x + "\" y2=\"" + num (layout.axisY + 4)
                 + "\" stroke=\"#e4e4e4\"/>";
            out += textAt (layout.x (s), layout.axisY + 16, num (s), " text-anchor=\"middle\"");
        }
        out += textAt (left + plotWidth / 2, layout.axisY + 34, "run time (s)", " text-anchor=\"middle\"");
        return out + "</g>";
    }

    /** One vertical stroke per pixel column, from the lowest to the highest
        latency of the blocks in it: a spike shows however long the run. */
    std::string drawTrace (const TimelineLane& lane, std::size_t index, const Layout& layout)
    {
        const auto columns = static_cast<std::size_t> (plotWidth);
        // The start values are reversed extremes, so a column that no block fell into still has
        // high below low and is skipped later.
        std::vector<double> low (columns, 1.0e300), high (columns, -1.0e300);
        for (const auto& p : lane.points)
        {
            // A block at the very end of the run gives 990, one past the last column, and is put
            // into column 989.
            const auto column = std::min (columns - 1, static_cast<std::size_t> (std::max (0.0, layout.x (p.seconds) - left)));
            low[column] = std::min (low[column], p.ms);
            high[column] = std::max (high[column], p.ms);
        }
        std::string path;
        for (std::size_t c = 0; c < columns; ++c)
        {
            if (high[c] < low[c])
                continue;
            const auto top = layout.y (index, high[c]);
            // At least 1 px long, because a column with a single block would otherwise give a
            // stroke of no length.
            const auto bottom = std::max (layout.y (index, low[c]), top + 1.0);
            path += 'M';
            // The half pixel centres the 1 px stroke on its column, which keeps it sharp.
            path += num (left + static_cast<double> (c) + 0.5);
            path += ' ';
            path += num (top);
            path += 'V';
            path += num (bottom);
        }
        if (path.empty())
            return {};
        return "<path class=\"trace\" d=\"" + path + "\" stroke=\"" + traceColour + "\" stroke-width=\"1\" fill=\"none\"/>";
    }

    std::string drawGap (const TimelineGap& gap, std::size_t index, const Layout& layout)
    {
        const auto x = layout.x (gap.from);
        // At least 2 px wide: 3 ms lost in a run of 60 s would cover about 0.05 px and could not
        // be seen.
        const auto w = std::max (2.0, layout.x (gap.to) - x);
        const auto what = gap.marked ? "no audio for " + std::to_string (gap.frames) + " frames, announced by a restart mark"
                                     : "lost " + std::to_string (gap.frames) + " frames";
        return "<rect class=\"gap\" x=\"" + num (x) + "\" y=\"" + num (layout.laneY (index)) + "\" width=\"" + num (w)
             + "\" height=\"" + num (layout.laneHeight) + "\" fill=\"" + gapColour + "\" fill-opacity=\""
             + (gap.marked ? "0.25" : "0.85") + "\"><title>" + what + " at " + num (gap.from) + "-" + num (gap.to)
             + " s</title></rect>";
    }

    std::string eventTitle (const TimelineEvent& e)
    {
        char at[32];
        // Three decimals, finer than num gives, since the tooltip is where an event's exact time
        // can be read. It also holds more of the label than the 40 characters drawn.
        std::snprintf (at, sizeof at, " at %.3f s", e.seconds);
        return "<title>" + escaped (e.label) + at + "</title>";
    }

    /** A mark in one lane, labelled when the lane has room. */
    std::string drawLaneEvent (const TimelineEvent& e, int row, std::size_t index, const Layout& layout)
    {
        const auto x = num (layout.x (e.seconds));
        const auto top = layout.laneY (index);
        std::string out = "<g class=\"event\" data-kind=\"" + escaped (e.kind) + "\" data-lane=\"" + std::to_string (index) + "\">"
                        + "<line x1=\"" + x + "\" y1=\"" + num (top) + "\" x2=\"" + x + "\" y2=\"" + num (top + layout.laneHeight)
                        + "\" stroke=\"" + eventColour (e.kind) + "\" stroke-width=\"1.5\"/>";
        // The 11 px between rows match the number of rows drawLane allows. In narrow lanes only
        // the line and its tooltip remain. The temporary string behind c_str() lives until textAt
        // has returned.
        if (layout.roomy())
            out += textAt (layout.x (e.seconds) + 3, top + 10 + 11 * row, escaped (e.label, 40),
                           (std::string (" font-size=\"10\" fill=\"") + eventColour (e.kind) + "\"" + halo).c_str());
        return out + eventTitle (e) + "</g>";
    }

    /** A dashed line over every lane, labelled above them. */
    std::string drawHostEvent (const TimelineEvent& e, int row, const Layout& layout)
    {
        const auto x = num (layout.x (e.seconds));
        // Follows the space layoutOf reserves: with four rows the last label sits at 62 + 42 = 104
        // and the lanes start at 126.
        const auto labelY = 62.0 + labelRowHeight * row;
        return "<g class=\"event\" data-kind=\"" + escaped (e.kind) + "\"><line x1=\"" + x + "\" y1=\"" + num (labelY + 3)
             + "\" x2=\"" + x + "\" y2=\"" + num (layout.axisY) + "\" stroke=\"" + eventColour (e.kind)
             + "\" stroke-dasharray=\"4 3\"/>"
             + textAt (layout.x (e.seconds) + 3, labelY, escaped (e.label, 40),
                       (std::string (" font-size=\"11\" fill=\"") + eventColour (e.kind) + "\"").c_str())
             + eventTitle (e) + "</g>";
    }

    std::string drawLaneLabel (const TimelineLane& lane, std::size_t index, const Layout& layout)
    {
        const auto top = layout.laneY (index);
        const auto size = layout.roomy() ? 13.0 : std::min (12.0, layout.laneHeight - 3.0);
        // The name is cut to 24 characters to fit left of the plot; drawLane puts a much longer
        // form into the lane's tooltip.
        std::string out = textAt (8, top + std::min (layout.laneHeight - 2.0, size + 2.0), escaped (lane.name, 24),
                                  (" font-size=\"" + num (size) + "\"").c_str());
        if (! layout.roomy())
            return out;

        // A copy of the latencies, because quantile sorts what it is given.
        std::vector<double> ms;
        for (const auto& p : lane.points)
            ms.push_back (p.ms);
        // Both are -1 for a lane without blocks; the text below tests for that and says so instead
        // of showing them.
        const auto p50 = quantile (ms, 0.5), p99 = quantile (ms, 0.99);
        out += textAt (8, top + 32, ms.empty() ? "no audio received" : "p50 " + num (p50) + " / p99 " + num (p99) + " ms",
                       " font-size=\"10\" fill=\"#666\"");
        out += textAt (left - 6, top + 10, num (layout.latencyTop) + " ms", " font-size=\"9\" fill=\"#888\" text-anchor=\"end\"");
        out += textAt (left - 6, top + layout.laneHeight - 1, "0", " font-size=\"9\" fill=\"#888\" text-anchor=\"end\"");
        return out;
    }

    std::string drawLane (const Timeline& timeline, std::size_t index, const Layout& layout)
    {
        const auto& lane = timeline.lanes[index];
        std::string out = "<g class=\"lane\"><title>" + escaped (lane.name, 1000) + "</title>";
        // The background comes first, then gaps, trace and events, so that the trace stays visible
        // over a gap and event labels over both.
        out += "<rect x=\"" + num (left) + "\" y=\"" + num (layout.laneY (index)) + "\" width=\"" + num (plotWidth)
             + "\" height=\"" + num (layout.laneHeight) + "\" fill=\"#f7f9fc\" stroke=\"#d0d7e2\"/>";
        out += drawLaneLabel (lane, index, layout);
        for (const auto& gap : lane.gaps)
            out += drawGap (gap, index, layout);
        out += drawTrace (lane, index, layout);

        const auto events = eventsOfLane (timeline, static_cast<int> (index));
        // As many rows of 11 px as the lane holds: 9 in a lane of 110 px. A lane of 16 px gives 1,
        // and the lower limit of 1 is what labelRows needs.
        const auto rows = labelRows (events, layout, std::max (1, static_cast<int> ((layout.laneHeight - 4) / 11)));
        for (std::size_t i = 0; i < events.size(); ++i)
            out += drawLaneEvent (*events[i], rows[i], index, layout);
        return out + "</g>";
    }

    std::string drawHistogram (const Timeline& timeline, const Layout& layout)
    {
        std::vector<double> ms;
        for (const auto& lane : timeline.lanes)
            for (const auto& p : lane.points)
                ms.push_back (p.ms);
        std::vector<std::size_t> bins (histogramBins, 0);
        // With latencyTop at 50, a latency of 20 ms falls into bin 20 / 50 * 60 = 24. A value
        // equal to latencyTop would give 60 and goes into the last bin; negative values are raised
        // to 0 before the conversion to unsigned.
        for (const auto value : ms)
            ++bins[std::min<std::size_t> (histogramBins - 1, static_cast<std::size_t> (std::max (0.0, value / layout.latencyTop * histogramBins)))];
        // At least 1, so that a run without blocks does not divide by zero below.
        const auto tallest = std::max<std::size_t> (1, *std::max_element (bins.begin(), bins.end()));

        const auto top = layout.histogramTop, bottom = top + histogramHeight;
        const auto xOf = [&] (double value) { return left + std::clamp (value / layout.latencyTop, 0.0, 1.0) * plotWidth; };
        std::string out = "<g class=\"histogram\">";
        out += textAt (left, top - 12, "Latency over every track: " + std::to_string (ms.size())
                                           + " blocks, each from the end of its processBlock to the arrival of its last sample",
                       " font-size=\"13\" font-weight=\"bold\"");
        out += "<rect x=\"" + num (left) + "\" y=\"" + num (top) + "\" width=\"" + num (plotWidth) + "\" height=\""
             + num (histogramHeight) + "\" fill=\"#f7f9fc\" stroke=\"#d0d7e2\"/>";
        const auto binWidth = plotWidth / histogramBins;
        for (std::size_t b = 0; b < bins.size(); ++b)
        {
            // Bars are scaled to the fullest bin, which stops 4 px short of the frame.
            const auto h = static_cast<double> (bins[b]) / static_cast<double> (tallest) * (histogramHeight - 4.0);
            if (bins[b] > 0)
                out += "<rect x=\"" + num (left + binWidth * static_cast<double> (b) + 0.5) + "\" y=\"" + num (bottom - h)
                     + "\" width=\"" + num (binWidth - 1.0) + "\" height=\"" + num (h) + "\" fill=\"" + traceColour + "\"/>";
        }
        out += textAt (left - 6, top + 10, std::to_string (tallest), " font-size=\"10\" fill=\"#666\" text-anchor=\"end\"");
        out += textAt (left - 6, bottom, "0", " font-size=\"10\" fill=\"#666\" text-anchor=\"end\"");
        const auto step = tickStep (layout.latencyTop);
        // The same tolerance for the last tick as on the time axis.
        for (double v = 0.0; v <= layout.latencyTop + step * 1.0e-6; v += step)
            out += textAt (xOf (v), bottom + 14, num (v), " font-size=\"11\" fill=\"#444\" text-anchor=\"middle\"");
        out += textAt (left + plotWidth / 2, bottom + 30, "latency (ms)", " font-size=\"11\" fill=\"#444\" text-anchor=\"middle\"");

        for (const auto& [q, name] : { std::pair { 0.5, "p50" }, std::pair { 0.99, "p99" } })
        {
            // Sorts `ms` in place, which is harmless now that the bins are filled. A negative
            // result means there are no blocks, so no marker is drawn.
            const auto value = quantile (ms, q);
            if (value < 0.0)
                continue;
            const auto x = num (xOf (value));
            out += "<line x1=\"" + x + "\" y1=\"" + num (top) + "\" x2=\"" + x + "\" y2=\"" + num (bottom)
                 + "\" stroke=\"#ff7f0e\" stroke-dasharray=\"3 2\"/>";
            // The two labels sit at different heights so that they stay legible when p50 and p99
            // lie close together.
            out += textAt (xOf (value) + 3, top + (q < 0.9 ? 12 : 24), std::string (name) + " " + num (value) + " ms",
                           (std::string (" font-size=\"11\" fill=\"#ff7f0e\"") + halo).c_str());
        }
        return out + "</g>";
    }
} // namespace

std::string drawRunPicture (const Timeline& timeline)
{
    const auto hostEvents = eventsOfLane (timeline, -1);
    // The first layout serves only for its x positions, which do not change with the number of
    // label rows, so the rows found here also hold for the final layout.
    const auto rows = labelRows (hostEvents, layoutOf (timeline, maxLabelRows), maxLabelRows); // rows depend on x alone
    // Rows count from 0, hence the + 1. Without host events there is no largest element to read,
    // and no space is reserved.
    const auto usedRows = hostEvents.empty() ? 0 : *std::max_element (rows.begin(), rows.end()) + 1;
    const auto layout = layoutOf (timeline, usedRows);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num (width) + "\" height=\"" + num (layout.height)
                    + "\" viewBox=\"0 0 " + num (width) + " " + num (layout.height)
                    + "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += drawHeader (timeline, layout) + "\n";
    out += drawTimeAxis (layout) + "\n";
    for (std::size_t i = 0; i < timeline.lanes.size(); ++i)
        out += drawLane (timeline, i, layout) + "\n";
    // Drawn after the lanes, whose filled backgrounds would otherwise hide the dashed lines.
    for (std::size_t i = 0; i < hostEvents.size(); ++i)
        out += drawHostEvent (*hostEvents[i], rows[i], layout) + "\n";
    out += drawHistogram (timeline, layout) + "\n";
    return out + "</svg>\n";
}

} // namespace report
