#include "editor/CardText.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace
{
LinkView viewOf (LinkState state, std::string reason = {}, std::string appVersion = {})
{
    return { state, std::move (reason), std::move (appVersion) };
}

struct CardCase
{
    const char* name;
    LinkView view;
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
        CardCase { "starting", viewOf (LinkState::Starting), "Starting", "Waiting for the host to start the plugin." },
        CardCase { "searching", viewOf (LinkState::Searching), "Sonderine is not open",
                   "Open Sonderine to measure this track." },
        CardCase { "searchingSandboxed", viewOf (LinkState::Searching, "sandbox"), "The host's sandbox blocks Sonderine",
                   "This host keeps its plug-ins from reaching it." },
        CardCase { "appOutdated", viewOf (LinkState::AppOutdated, "", "1.2"), "Sonderine is out of date",
                   "Update Sonderine to use this Bridge." },
        CardCase { "bridgeOutdated", viewOf (LinkState::BridgeOutdated, "", "3.0"), "This Bridge is out of date",
                   "Open Sonderine to update the Bridge." },
        CardCase { "failedProof", viewOf (LinkState::Failed, "proof", "2.1"), "Could not connect to Sonderine",
                   "Trying again shortly." },
        CardCase { "refusedFormat", viewOf (LinkState::Refused, "format"), "Sonderine cannot measure this format",
                   "It measures mono and stereo tracks for now." },
        CardCase { "refusedLimit", viewOf (LinkState::Refused, "limit", "2.0"),
                   "Sonderine is measuring as many Bridges as it can",
                   "Remove the Bridge from another track to measure this one." },
        // Reasons are matched exactly: case and length count.
        CardCase { "refusedFormatCapital", viewOf (LinkState::Refused, "Format"), "Sonderine refused this Bridge",
                   "Reason: Format" },
        CardCase { "refusedLimits", viewOf (LinkState::Refused, "limits"), "Sonderine refused this Bridge",
                   "Reason: limits" },
        CardCase { "refusedLimitSpaced", viewOf (LinkState::Refused, "limit "), "Sonderine refused this Bridge",
                   "Reason: limit " },
        CardCase { "refusedOther", viewOf (LinkState::Refused, "maintenance window"), "Sonderine refused this Bridge",
                   "Reason: maintenance window" },
        CardCase { "refusedNoReason", viewOf (LinkState::Refused), "Sonderine refused this Bridge", "Reason: " },
        CardCase { "refusedUtf8", viewOf (LinkState::Refused, "ferm\xc3\xa9"), "Sonderine refused this Bridge",
                   "Reason: ferm\xc3\xa9" },
        // The version follows after one space, and only when there is one.
        CardCase { "connected", viewOf (LinkState::Connected), "Connected to Sonderine", connectedDetail },
        CardCase { "connectedVersion", viewOf (LinkState::Connected, "", "2.0"), "Connected to Sonderine 2.0",
                   connectedDetail },
        CardCase { "measuring", viewOf (LinkState::Measuring), "Sonderine is measuring this track",
                   "Connected to Sonderine. Its audio goes out as it plays." },
        CardCase { "measuringVersion", viewOf (LinkState::Measuring, "", "2.0"), "Sonderine is measuring this track",
                   "Connected to Sonderine 2.0. Its audio goes out as it plays." },
        CardCase { "unknownState", viewOf (static_cast<LinkState> (8), "format", "2.0"), "", "" },
        CardCase { "negativeState", viewOf (static_cast<LinkState> (-1)), "", "" }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
