#include "proto/Hello.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

namespace
{
const std::string someId = "0123456789abcdef0123456789abcdef";

Welcome welcomeOf (bool accept, std::string app, std::string version, std::optional<std::string> reason)
{
    Welcome welcome;
    welcome.accept = accept;
    welcome.app = std::move (app);
    welcome.version = std::move (version);
    welcome.reason = std::move (reason);
    welcome.id = someId;
    return welcome;
}

Welcome readBack (const std::string& json)
{
    Welcome welcome;
    std::string error;
    EXPECT_TRUE (readWelcome (json.data(), json.size(), welcome, error)) << error << " in " << json;
    return welcome;
}
} // namespace

TEST (WelcomeWriter, KeysInOrderWithTheReasonOnlyWhenRefused)
{
    struct Case
    {
        Welcome welcome;
        std::string json;
    };
    const Case cases[] = {
        { welcomeOf (true, "App", "1.0", {}), R"({"accept":true,"app":"App","version":"1.0","id":")" + someId + R"("})" },
        { welcomeOf (true, "App", "1.0", "ignored"), R"({"accept":true,"app":"App","version":"1.0","id":")" + someId + R"("})" },
        { welcomeOf (false, "App", "1.0", "busy"), R"({"accept":false,"app":"App","version":"1.0","reason":"busy","id":")" + someId + R"("})" },
        { welcomeOf (false, "App", "1.0", {}), R"({"accept":false,"app":"App","version":"1.0","reason":"","id":")" + someId + R"("})" },
        { welcomeOf (false, "A \"q\"", "v\\1", "\x01"), R"({"accept":false,"app":"A \"q\"","version":"v\\1","reason":"\u0001","id":")" + someId + R"("})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toJson (c.welcome), c.json);
}

TEST (WelcomeWriter, ReadsBackAsWrittenWithLongTextsCutToTheLimitsTheReaderKeeps)
{
    const std::string straddling = std::string (limits::reason - 1, 'r') + "\xc3\xa9"; // é across the limit
    struct Case
    {
        Welcome written;
        std::string app, version;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        { welcomeOf (true, "Sonderine reference peer", "0.9.0", {}), "Sonderine reference peer", "0.9.0", {} },
        { welcomeOf (false, "App", "1.0", "busy"), "App", "1.0", "busy" },
        { welcomeOf (false, "App", "1.0", {}), "App", "1.0", "" },
        { welcomeOf (true, std::string (100, 'a'), std::string (40, 'v'), {}), std::string (limits::app, 'a'), std::string (limits::version, 'v'), {} },
        { welcomeOf (false, "App", "1.0", std::string (40, 'r')), "App", "1.0", std::string (limits::reason, 'r') },
        { welcomeOf (false, "App", "1.0", straddling), "App", "1.0", std::string (limits::reason - 1, 'r') },
    };
    for (const auto& c : cases)
    {
        const auto json = toJson (c.written);
        const auto read = readBack (json);
        EXPECT_EQ (read.accept, c.written.accept) << json;
        EXPECT_EQ (read.app, c.app) << json;
        EXPECT_EQ (read.version, c.version) << json;
        EXPECT_EQ (read.reason, c.reason) << json;
        EXPECT_EQ (read.id, someId) << json;
        EXPECT_EQ (toJson (read), json) << "a Welcome read back is written again byte for byte";
    }
}
