#include "editor/CardText.h"

#include <gtest/gtest.h>

using namespace bridge;
using State = Link::State;

namespace
{
Link::View viewOf (State state, std::string reason = {}, std::string appVersion = {})
{
    return { state, std::move (reason), std::move (appVersion) };
}

struct CardCase
{
    const char* name;
    Link::View view;
    const char* title;
    const char* detail;
};

void PrintTo (const CardCase& c, std::ostream* out) { *out << c.name; }

class CardTexts : public ::testing::TestWithParam<CardCase>
{
};

TEST_P (CardTexts, AreTheFixedMessagesOfTheState)
{
    const auto text = cardTextFor (GetParam().view);
    EXPECT_EQ (text.title.toStdString(), GetParam().title);
    EXPECT_EQ (text.detail.toStdString(), GetParam().detail);
}

const char* const connectedDetail = "Start a live session in Sonderine to measure this track.";

INSTANTIATE_TEST_SUITE_P (
    EveryState, CardTexts,
    ::testing::Values (
        CardCase { "starting", viewOf (State::Starting), "Starting", "Waiting for the host to start the plugin." },
        CardCase { "searching", viewOf (State::Searching), "Sonderine is not open",
                   "Open Sonderine to measure this track." },
        CardCase { "searchingSandboxed", viewOf (State::Searching, "sandbox"), "The host's sandbox blocks Sonderine",
                   "This host keeps its plug-ins from reaching it." },
        CardCase { "appOutdated", viewOf (State::AppOutdated, "", "1.2"), "Sonderine is out of date",
                   "Update Sonderine to use this Bridge." },
        CardCase { "bridgeOutdated", viewOf (State::BridgeOutdated, "", "3.0"), "This Bridge is out of date",
                   "Open Sonderine to update the Bridge." },
        CardCase { "failedProof", viewOf (State::Failed, "proof", "2.1"), "Could not connect to Sonderine",
                   "Trying again shortly." },
        CardCase { "refusedFormat", viewOf (State::Refused, "format"), "Sonderine cannot measure this format",
                   "It measures mono and stereo tracks for now." },
        CardCase { "refusedLimit", viewOf (State::Refused, "limit", "2.0"),
                   "Sonderine is measuring as many Bridges as it can",
                   "Remove the Bridge from another track to measure this one." },
        // Reasons are matched exactly: case and length count.
        CardCase { "refusedFormatCapital", viewOf (State::Refused, "Format"), "Sonderine refused this Bridge",
                   "Reason: Format" },
        CardCase { "refusedLimits", viewOf (State::Refused, "limits"), "Sonderine refused this Bridge",
                   "Reason: limits" },
        CardCase { "refusedLimitSpaced", viewOf (State::Refused, "limit "), "Sonderine refused this Bridge",
                   "Reason: limit " },
        CardCase { "refusedOther", viewOf (State::Refused, "maintenance window"), "Sonderine refused this Bridge",
                   "Reason: maintenance window" },
        CardCase { "refusedNoReason", viewOf (State::Refused), "Sonderine refused this Bridge", "Reason: " },
        CardCase { "refusedUtf8", viewOf (State::Refused, "ferm\xc3\xa9"), "Sonderine refused this Bridge",
                   "Reason: ferm\xc3\xa9" },
        // The version follows after one space, and only when there is one.
        CardCase { "connected", viewOf (State::Connected), "Connected to Sonderine", connectedDetail },
        CardCase { "connectedVersion", viewOf (State::Connected, "", "2.0"), "Connected to Sonderine 2.0",
                   connectedDetail },
        CardCase { "measuring", viewOf (State::Measuring), "Sonderine is measuring this track",
                   "Connected to Sonderine. Its audio goes out as it plays." },
        CardCase { "measuringVersion", viewOf (State::Measuring, "", "2.0"), "Sonderine is measuring this track",
                   "Connected to Sonderine 2.0. Its audio goes out as it plays." },
        CardCase { "unknownState", viewOf (static_cast<State> (8), "format", "2.0"), "", "" },
        CardCase { "negativeState", viewOf (static_cast<State> (-1)), "", "" }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
