#include "proto/SessionMessages.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

TEST (Control, MembersPresentAreSetOthersStayAbsent)
{
    struct Case
    {
        std::string body;
        bool ok;
        std::optional<bool> audio, offline;
        std::string error;
    };
    const Case cases[] = {
        { "{}", true, {}, {}, "" },
        { R"({"audio":true})", true, true, {}, "" },
        { R"({"offline":false})", true, {}, false, "" },
        { R"({"audio":false,"offline":true,"other":"x"})", true, false, true, "" },
        { R"({"audio":1})", false, {}, {}, "audio" },
        { R"({"audio":null})", false, {}, {}, "audio" },
        { R"({"audio":true,"offline":"yes"})", false, true, {}, "offline" },
        { "[true]", false, {}, {}, "not a JSON object" },
        { "{", false, {}, {}, "not JSON" },
        { "{\"a\":\"\xfe\"}", false, {}, {}, "not UTF-8" },
    };
    for (const auto& c : cases)
    {
        Control control;
        std::string error = "stale";
        EXPECT_EQ (readControl (c.body.data(), c.body.size(), control, error), c.ok) << c.body;
        EXPECT_EQ (error, c.error) << c.body;
        if (c.ok)
        {
            EXPECT_EQ (control.audio, c.audio) << c.body;
            EXPECT_EQ (control.offline, c.offline) << c.body;
        }
    }
}

TEST (Bye, ReadRules)
{
    struct Case
    {
        std::string body;
        bool ok;
        std::string reason, detail, error;
    };
    const Case cases[] = {
        { R"({"reason":"limit"})", true, "limit", "", "" },
        { R"({"reason":"protocol","detail":"bad frame"})", true, "protocol", "bad frame", "" },
        { R"({"reason":")" + std::string (40, 'r') + R"("})", true, std::string (32, 'r'), "", "" },
        { R"({"reason":"x","detail":")" + std::string (300, 'd') + R"("})", true, "x", std::string (256, 'd'), "" },
        { R"({"reason":"limit","detail":null})", false, "limit", "", "detail" },
        { R"({"detail":"d"})", false, "", "", "reason" },
        { R"({"reason":3})", false, "", "", "reason" },
        { "", false, "", "", "not a JSON object" },
    };
    for (const auto& c : cases)
    {
        Bye bye { "", "old detail" };
        std::string error = "stale";
        EXPECT_EQ (readBye (c.body.data(), c.body.size(), bye, error), c.ok) << c.body;
        EXPECT_EQ (error, c.error) << c.body;
        EXPECT_EQ (bye.detail, c.detail) << c.body; // always reset
        if (c.ok)
        {
            EXPECT_EQ (bye.reason, c.reason);
        }
    }
}

TEST (Bye, PluginByeHasReasonThenDetailAlways)
{
    EXPECT_EQ (byeJson ("timeout", ""), R"({"reason":"timeout","detail":""})");
    EXPECT_EQ (byeJson ("protocol", "control \"audio\""), R"({"reason":"protocol","detail":"control \"audio\""})");
    EXPECT_EQ (byeJson ("removed", std::string (300, 'd')), R"({"reason":"removed","detail":")" + std::string (256, 'd') + R"("})");
}
