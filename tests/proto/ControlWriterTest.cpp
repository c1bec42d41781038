/*
 * Checks that a Control keeps its meaning through toJson and readControl, with the text in between
 * matched byte for byte. A switch has three states, and an empty one is left out of the JSON
 * instead of being written as false.
 */
#include "proto/SessionMessages.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

TEST (ControlWriter, WritesThePresentSwitchesInOrderAndReadsBackTheSame)
{
    struct Case
    {
        Control control;
        std::string json;
    };
    const Case cases[] = {
        { {}, "{}" },
        { { true, {} }, R"({"audio":true})" },
        { { false, {} }, R"({"audio":false})" },
        { { {}, true }, R"({"offline":true})" },
        { { {}, false }, R"({"offline":false})" },
        { { true, false }, R"({"audio":true,"offline":false})" },
        { { false, true }, R"({"audio":false,"offline":true})" },
    };
    for (const auto& c : cases)
    {
        const auto json = toJson (c.control);
        EXPECT_EQ (json, c.json);

        // Fresh for each case, so no switch read earlier can hide one that was not set.
        Control read;
        std::string error;
        ASSERT_TRUE (readControl (json.data(), json.size(), read, error)) << error << " in " << json;
        EXPECT_EQ (read.audio, c.control.audio) << json;
        EXPECT_EQ (read.offline, c.control.offline) << json;
    }
}
