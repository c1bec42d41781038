/*
 * Checks the title and detail that cardTextFor gives for a link's state, reason and application
 * version. Each row of the table pairs one view with the exact two texts expected, and a single
 * parameterized test runs once for every row. The rows cover the ordinary states, refusals with
 * known and unknown reasons, texts with and without a version, and state values outside the named
 * ones.
 */
#include "editor/CardText.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace
{
// The defaults let a row name only what matters to it; a row that needs a version but no reason
// passes an empty reason first.
Link::View viewOf (Link::State state, std::string reason = {}, std::string appVersion = {})
{
    return { state, std::move (reason), std::move (appVersion) };
}

struct CardCase
{
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique and hold only letters and digits.
    const char* name;
    Link::View view;
    const char* title;
    const char* detail;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CardCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const CardCase& c, std::ostream* out) { *out << c.name; }

class CardTexts : public ::testing::TestWithParam<CardCase>
{
};

TEST_P (CardTexts, AreTheFixedMessagesOfTheState)
{
    const auto text = cardTextFor (GetParam().view);
    // Converting to std::string makes this compare the characters; two plain char pointers would
    // be compared by address.
    EXPECT_EQ (text.title.toStdString(), GetParam().title);
    EXPECT_EQ (text.detail.toStdString(), GetParam().detail);
}

const char* const connectedDetail = "Start a live session in Sonderine to measure this track.";

// A version passed in need not show up: appOutdated gives "1.2" and expects a text without it.
// Connected puts "2.0" in the title, while Measuring puts it in the detail. The last two rows cast
// 8 and -1 to a state and expect both texts empty, even when a reason and a version are present. A
// new state or reason needs its own row here, as nothing derives the rows from the enum.
INSTANTIATE_TEST_SUITE_P (
    EveryState, CardTexts,
    ::testing::Values (
        CardCase { "starting", viewOf (Link::State::Starting), "Starting", "Waiting for the host to start the plugin." },
        CardCase { "searching", viewOf (Link::State::Searching), "Sonderine is not open",
                   "Open Sonderine to measure this track." },
        CardCase { "searchingSandboxed", viewOf (Link::State::Searching, "sandbox"), "The host's sandbox blocks Sonderine",
                   "This host keeps its plug-ins from reaching it." },
        CardCase { "appOutdated", viewOf (Link::State::AppOutdated, "", "1.2"), "Sonderine is out of date",
                   "Update Sonderine to use this Bridge." },
        CardCase { "bridgeOutdated", viewOf (Link::State::BridgeOutdated, "", "3.0"), "This Bridge is out of date",
                   "Open Sonderine to update the Bridge." },
        CardCase { "failedProof", viewOf (Link::State::Failed, "proof", "2.1"), "Could not connect to Sonderine",
                   "Trying again shortly." },
        CardCase { "refusedFormat", viewOf (Link::State::Refused, "format"), "Sonderine cannot measure this format",
                   "It measures mono and stereo tracks for now." },
        CardCase { "refusedLimit", viewOf (Link::State::Refused, "limit", "2.0"),
                   "Sonderine is measuring as many Bridges as it can",
                   "Remove the Bridge from another track to measure this one." },
        // Reasons are matched exactly: case and length count.
        CardCase { "refusedFormatCapital", viewOf (Link::State::Refused, "Format"), "Sonderine refused this Bridge",
                   "Reason: Format" },
        CardCase { "refusedLimits", viewOf (Link::State::Refused, "limits"), "Sonderine refused this Bridge",
                   "Reason: limits" },
        CardCase { "refusedLimitSpaced", viewOf (Link::State::Refused, "limit "), "Sonderine refused this Bridge",
                   "Reason: limit " },
        CardCase { "refusedOther", viewOf (Link::State::Refused, "maintenance window"), "Sonderine refused this Bridge",
                   "Reason: maintenance window" },
        CardCase { "refusedNoReason", viewOf (Link::State::Refused), "Sonderine refused this Bridge", "Reason: " },
        CardCase { "refusedUtf8", viewOf (Link::State::Refused, "ferm\xc3\xa9"), "Sonderine refused this Bridge",
                   "Reason: ferm\xc3\xa9" },
        // The version follows after one space, and only when there is one.
        CardCase { "connected", viewOf (Link::State::Connected), "Connected to Sonderine", connectedDetail },
        CardCase { "connectedVersion", viewOf (Link::State::Connected, "", "2.0"), "Connected to Sonderine 2.0",
                   connectedDetail },
        CardCase { "measuring", viewOf (Link::State::Measuring), "Sonderine is measuring this track",
                   "Connected to Sonderine. Its audio goes out as it plays." },
        CardCase { "measuringVersion", viewOf (Link::State::Measuring, "", "2.0"), "Sonderine is measuring this track",
                   "Connected to Sonderine 2.0. Its audio goes out as it plays." },
        CardCase { "unknownState", viewOf (static_cast<Link::State> (8), "format", "2.0"), "", "" },
        CardCase { "negativeState", viewOf (static_cast<Link::State> (-1)), "", "" }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
